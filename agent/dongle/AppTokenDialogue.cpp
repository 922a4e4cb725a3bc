/*
 * Runs the APDU dialogue that reads a payment token from a card or phone app through the reader.
 * Begin picks the first select step and sends it. Each answer frame then goes to ApduAnswerStep,
 * which checks the status word, parses the TLV data and sends the next step through SendApduStep,
 * which builds each command with ApduForStep. step_ names the step whose answer is awaited, so
 * answers must come back in the order the steps were sent. The read-record step fills token_, and
 * the dialogue ends by sending APDU_COMMAND_END.
 */
#include "agent/dongle/AppTokenDialogue.h"

#include "agent/dongle/DongleLink.h"
#include "agent/dongle/FrameMask.h"
#include "common/Codec.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
// Sent ahead of every command APDU inside the APDU_COMMAND data.
constexpr std::uint8_t kApduPrefix[] = {0x00, 0x02};
// ReadCardAnswer takes the response data from this frame offset on.
constexpr std::size_t kAnswerDataOffset = 16;

struct StepApdu {
  int step;
  Bytes header;     // CLA INS P1 P2 (and fixed body)
  bool selectsAid;  // Lc, AID, Le follow
  const char* failLog;
};
// Looked up by step in FindStep. The three select rows share one header and take their AID from
// the caller; the other rows are sent as they stand.
const StepApdu kStepApdus[] = {
    {SELECT_PPSE, {0x00, 0xA4, 0x04, 0x00}, true, "<SELECT_TIKLO_AID> APDU  명령 실패"},
    {SELECT_TIKLO_AID, {0x00, 0xA4, 0x04, 0x00}, true, "<SELECT_TIKLO_AID> APDU  명령 실패"},
    {SELECT_ORDER_AID, {0x00, 0xA4, 0x04, 0x00}, true, "<SELECT_TIKLO_AID> APDU  명령 실패"},
    {SELECT_GET_PROCESSING, {0x80, 0xA8, 0x00, 0x00, 0x02, 0x83, 0x00, 0x00}, false,
     "<SELECT_GET_PROCESSING> APDU  명령 실패"},
    {SELECT_READ_RECORD, {0x00, 0xB2, 0x01, 0x0C, 0x00}, false, "<SELECT_READ_RECORD> APDU  명령 실패"},
};
constexpr const char* kLastFailLog = "<APDU_LAST> APDU  명령 실패";

const StepApdu* FindStep(int step) {
  for (const auto& row : kStepApdus)
    if (row.step == step) return &row;
  return nullptr;
}

// Tag values are hexadecimal text, two characters per byte, so the masked text is sized by the
// byte count.
std::string MaskedValue(const std::string& tag, const std::string& value) {
  return IsSecretTag(tag) ? MaskedText(value.size() / 2) : value;
}
}  // namespace

std::optional<Bytes> ApduForStep(int step, const std::string& aidHex) {
  const StepApdu* row = FindStep(step);
  if (!row) return std::nullopt;
  Bytes out(std::begin(kApduPrefix), std::end(kApduPrefix));
  out.insert(out.end(), row->header.begin(), row->header.end());
  // Example: a 7-byte AID gives 00 02 00 A4 04 00 07, the seven AID bytes and 00, 15 bytes in all.
  // An empty AID, one that is not hexadecimal, or one longer than 16 bytes yields nullopt.
  if (row->selectsAid) {
    auto aid = HexDecode(aidHex);
    if (!aid || aid->empty() || aid->size() > 16) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(aid->size()));
    out.insert(out.end(), aid->begin(), aid->end());
    out.push_back(0x00);
  }
  return out;
}

std::optional<CardAnswer> ReadCardAnswer(const ReaderFrame& answer) {
  // data | SW1 SW2 | ETX | LRC, the data starting at offset 16
  auto data = answer.SliceToEnd(kAnswerDataOffset, 4, true);
  // Frames shorter than 20 bytes fail here, so the status-word reads below stay inside the frame;
  // a 20-byte frame gives empty data.
  if (!data) return std::nullopt;
  std::size_t n = answer.Size();
  CardAnswer out;
  out.data = std::move(*data);
  // Example: a 24-byte frame holds data at offsets 16 to 19, the status word at 20 and 21, ETX at
  // 22 and LRC at 23.
  out.statusWord = static_cast<std::uint16_t>((*answer.At(n - 4) << 8) | *answer.At(n - 3));
  return out;
}

TokenData ReadToken(const TagMap& tags) {
  TokenData out;
  if (auto it = tags.find("57"); it != tags.end()) {
    // Example: "1234D5678F" becomes "1234=5678".
    for (char c : it->second) {
      if (c == 'D') out.token += '=';
      else if (c != 'F') out.token += c;
    }
  }
  if (auto it = tags.find("C1"); it != tags.end()) {
    if (auto bytes = HexDecode(it->second)) {
      for (char c : *bytes) {
        // The uuid ends at the first NUL byte; a value that is not hexadecimal text leaves it
        // empty.
        if (c == '\0') break;
        out.uuid += c;
      }
    }
  }
  return out;
}

void PrintMapData(const Bytes& data, const TagMap& tags, std::uint16_t statusWord) {
  // Returning before any formatting spares the masking work when TRACE is off.
  if (!Log().Enabled(LOG_TRACE)) return;
  TLOG(LOG_TRACE, "=============PrintMapData 시작 ===============");
  TLOG(LOG_TRACE, "ParserData[%s]", MaskedText(data.size()).c_str());
  for (const auto& [tag, value] : tags)
    TLOG(LOG_TRACE, "Key[%s] value[%s]", tag.c_str(), MaskedValue(tag, value).c_str());
  TLOG(LOG_TRACE, "retCode[%04X]", statusWord);
  TLOG(LOG_TRACE, "=============PrintMapData 종료 ===============");
}

void CAppTokenDialogue::Reset() {
  step_ = NONE_CMD;
  token_ = {};
}

CAppTokenDialogue::Result CAppTokenDialogue::Begin(const std::string& commonUseAid, const std::string& subAid) {
  Reset();
  TLOG(LOG_TRACE, "CommonUseAid[%s] SubAid[%s]", commonUseAid.c_str(), subAid.c_str());
  // With no common AID and an empty sub AID, the select cannot be built, so the dialogue stops at
  // once with SendFailed after a reader reset.
  bool ok = commonUseAid.empty() ? SendApduStep(SELECT_TIKLO_AID, subAid) : SendApduStep(SELECT_PPSE, commonUseAid);
  return ok ? Result::Sent : Result::SendFailed;
}

bool CAppTokenDialogue::SendApduStep(int step, const std::string& aidHex) {
  TLOG(LOG_DEBUG, "[APDU_Command] [%s]", ApduStepName(step));
  // Set before sending so ApduAnswerStep knows which step the next answer belongs to; a failed
  // send puts it back to NONE_CMD.
  step_ = step;
  bool ok = false;
  const char* failLog = kLastFailLog;
  // The end step carries no APDU, only the bare APDU_COMMAND_END command. An unknown step sends
  // nothing and fails with the generic log line.
  if (step == APDU_LAST) {
    ok = link_.SendDongleCommand(APDU_COMMAND_END, nullptr, 0);
  } else if (const StepApdu* row = FindStep(step)) {
    failLog = row->failLog;
    auto apdu = ApduForStep(step, aidHex);
    if (!apdu) TLOG(LOG_ERROR, "[APDU_Command] AID [%s] is not usable", aidHex.c_str());
    // Short-circuit: nothing is sent when the APDU could not be built.
    ok = apdu && link_.SendDongleCommand(APDU_COMMAND, *apdu);
  }
  if (!ok) {
    TLOG(LOG_ERROR, "%s", failLog);
    link_.ResetReader();
    step_ = NONE_CMD;
  }
  return ok;
}

CAppTokenDialogue::Result CAppTokenDialogue::ApduAnswerStep(const ReaderFrame& answer) {
  auto card = ReadCardAnswer(answer);
  // Any status other than 9000 stops the dialogue here; step_ is left as it was and nothing is
  // sent.
  if (!card || card->statusWord != kSwSuccess) {
    TLOG(LOG_ERROR, "[ApduAnswerStep] [%s] answer not usable", ApduStepName(step_));
    return Result::Unusable;
  }
  TagMap tags = ParseTlv(card->data);
  PrintMapData(card->data, tags, card->statusWord);
  int next = NONE_CMD;
  std::string aid;
  switch (step_) {
    case SELECT_PPSE: {
      auto it = tags.find("4F");
      if (it == tags.end() || it->second.empty()) {
        TLOG(LOG_ERROR, "[ApduAnswerStep] no AID in the PPSE answer");
        return Result::Unusable;
      }
      // The AID from the PPSE answer is the only one passed on; later steps are built without an
      // AID.
      aid = it->second;
      next = SELECT_ORDER_AID;
      break;
    }
    case SELECT_TIKLO_AID:
    case SELECT_ORDER_AID:
      next = SELECT_GET_PROCESSING;
      break;
    case SELECT_GET_PROCESSING:
      next = SELECT_READ_RECORD;
      break;
    case SELECT_READ_RECORD:
      token_ = ReadToken(tags);
      if (token_.token.empty()) {
        TLOG(LOG_ERROR, "[ApduAnswerStep] no token in the record");
        return Result::Unusable;
      }
      TLOG(LOG_DEBUG, "[ApduAnswerStep] token %s uuid %s", MaskedText(token_.token.size()).c_str(),
           MaskedText(token_.uuid.size()).c_str());
      next = APDU_LAST;
      break;
    default:
      TLOG(LOG_ERROR, "[ApduAnswerStep] no dialogue step [%d] waits for an answer", step_);
      return Result::Unusable;
  }
  // On a failed send, SendApduStep has already reset the reader and step_.
  return SendApduStep(next, aid) ? Result::Sent : Result::SendFailed;
}

}  // namespace tiklo::dongle
