// Fuzz entry for the receive-side framing and the request record.
// Input: one flag byte (bit 0: web installation decoding), then the received
// bytes; the two bytes FF FE split them into separate reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/gateway/LogMasking.h"
#include "agent/gateway/PosRequest.h"
#include "agent/gateway/ReplyFormat.h"
#include "agent/gateway/RequestFraming.h"

using namespace tiklo::gateway;

// Trace with flag byte 0x00 and "JSON_DATA=[x", FF FE, "]JSON_END": two Appends, the first Partial
// and the second Complete, so the parsers see the payload "x".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool web = (data[0] & 1) != 0;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  CRequestAccumulator acc(web, 64 * 1024);
  FrameState state = FrameState::Empty;
  size_t pos = 0;
  // With <= an input ending right after a separator still gives one empty read; the loop stops
  // after the last chunk or on a final state.
  while (pos <= input.size()) {
    size_t cut = input.find("\xff\xfe", pos);
    std::string_view chunk = input.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
    state = acc.Append(chunk);
    if (state == FrameState::Complete || state == FrameState::NoMarkers || state == FrameState::TooLarge) break;
    if (cut == std::string_view::npos) break;
    pos = cut + 2;
  }
  (void)UrlDecode(input);
  (void)ExtractPayload(input);
  (void)MaskSecrets(input);

  // The parsers get the accumulated payload only on Complete, otherwise the raw input, and it is
  // cleared when not valid UTF-8, so unframed text is exercised too.
  std::string payload = state == FrameState::Complete ? acc.Payload() : std::string(input);
  if (!IsValidUtf8(payload)) payload.clear();

  PaymentValues pay;
  CPosRequest req(pay);
  req.ParseRequest(payload);
  req.ParseHeader(payload);
  req.ParseBarcode(payload);
  req.ParseSign(payload);
  req.ParseNetCancelAnswer(payload);
  const std::string trid = req.GetField(kFieldTikloTRID);
  const std::string mode = req.GetField(kFieldTikloMode);
  // Runs the reply formatting on the parsed fields; the result is discarded.
  std::string reply = BuildReply(StatusJson(StatusKind::Running, trid, req.GetField(kFieldCmd)), mode, trid);
  (void)reply;
  return 0;
}
