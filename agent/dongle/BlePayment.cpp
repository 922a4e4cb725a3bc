/*
 * Turns BLE reader answers into a payment. A record answer yields the token and uuid through the
 * APDU dialogue's answer and TLV readers. A later disconnect answer completes the payment only
 * when a token was read first. Token and uuid stay until Reset.
 */
#include "agent/dongle/BlePayment.h"

#include "agent/dongle/AppTokenDialogue.h"
#include "agent/dongle/FrameMask.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
constexpr std::size_t kKindOffset = 15;
constexpr std::uint8_t kKindRecord = '2';
constexpr std::uint8_t kKindDone = '1';
}  // namespace

CBlePayment::Result CBlePayment::OnBleAnswer(const ReaderFrame& answer) {
  auto kind = answer.At(kKindOffset);
  // A frame without a status byte counts as failed, as does any non-zero status; both are ignored.
  if (!kind || answer.At(4).value_or(1) != 0) return Result::None;
  if (*kind == kKindRecord) {
    auto card = ReadCardAnswer(answer);
    if (!card) return Result::Unusable;
    TagMap tags = ParseTlv(card->data);
    PrintMapData(card->data, tags, card->statusWord);
    TokenData t = ReadToken(tags);
    if (t.token.empty()) return Result::Unusable;
    token_ = t.token;
    uuid_ = t.uuid;
    TLOG(LOG_DEBUG, "[BLE] token %s", MaskedText(token_.size()).c_str());
    return Result::TokenRead;
  }
  if (*kind == kKindDone) return token_.empty() ? Result::None : Result::Complete;  // a phone that left without paying
  return Result::None;
}

}  // namespace tiklo::dongle
