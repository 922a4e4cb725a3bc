/*
 * Extracts ORVIL card data from reader frames as Base64 and sends the block-read commands with a
 * key decoded from Base64. Data starts at frame offset 15; detection frames leave five trailing
 * bytes out, block answers two.
 */
#include "agent/dongle/OrvilBlocks.h"

#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleLink.h"
#include "common/Codec.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
constexpr std::size_t kDataOffset = 15;

std::string Base64Of(const Bytes& b) {
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
}  // namespace

std::optional<std::string> OrvilDetectionData(const ReaderFrame& detection) {
  auto data = detection.SliceToEnd(kDataOffset, 5);
  if (!data) return std::nullopt;
  return Base64Of(*data);
}

std::optional<std::string> OrvilBlockData(const ReaderFrame& answer) {
  auto data = answer.SliceToEnd(kDataOffset, 2);
  if (!data) return std::nullopt;
  return Base64Of(*data);
}

bool OrvilBlock(CDongleLink& link, int block, const std::string& keyBase64) {
  // Any block number other than 1 or 2 is refused before the key is decoded.
  if (block != 1 && block != 2) return false;
  auto key = Base64Decode(keyBase64);
  if (!key || key->size() > kMaxOrvilKeyBytes) {
    // Logs the length of the key text, so the key itself never reaches the log.
    TLOG(LOG_ERROR, "[OrvilBlock] block key not usable (%zu)", keyBase64.size());
    return false;
  }
  Bytes data(key->begin(), key->end());
  return link.SendDongleCommand(block == 1 ? ORVIL_FIRST_BLOCK : ORVIL_SECOND_BLOCK, data);
}

}  // namespace tiklo::dongle
