#pragma once
// The app token dialogue: the APDU steps that read the payment token (and
// the uuid) from the service's phone app or an APDU card.
//   PPSE select (2) -> select of the AID found there (4) ---+
//   select of the service's AID (3) ------------------------+-> get processing
//   options (5) -> read record (6): token -> APDU_COMMAND_END (21)
#include <cstdint>
#include <optional>
#include <string>

#include "agent/dongle/BerTlv.h"
#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleFrame.h"

namespace tiklo::dongle {

class CDongleLink;

// The data of APDU_COMMAND for a step: 00 02 and the command APDU. nullopt
// for steps without an APDU or an AID that is not hexadecimal text.
std::optional<Bytes> ApduForStep(int step, const std::string& aidHex);

// A response APDU inside an APDU_COMMAND answer: data from frame offset 16 up
// to the status word, which is the two bytes before ETX.
struct CardAnswer {
  Bytes data;
  std::uint16_t statusWord = 0;
};
inline constexpr std::uint16_t kSwSuccess = 0x9000;
std::optional<CardAnswer> ReadCardAnswer(const ReaderFrame& answer);

// Token = tag 57 as hexadecimal text with "D" -> "=" and "F" removed;
// uuid = the bytes of tag C1 as text.
struct TokenData {
  std::string token;
  std::string uuid;
};
TokenData ReadToken(const TagMap& tags);

// Logs a parsed answer at TRACE, secret values masked.
void PrintMapData(const Bytes& data, const TagMap& tags, std::uint16_t statusWord);

class CAppTokenDialogue {
 public:
  enum class Result {
    Sent,        // the next step's command is on its way
    SendFailed,  // a command could not be written: reader reset, dialogue stopped
    Unusable,    // the answer is not one this dialogue can go on with
  };

  explicit CAppTokenDialogue(CDongleLink& link) : link_(link) {}

  // Step 2 with the common AID when there is one, else step 3 with the sub AID.
  Result Begin(const std::string& commonUseAid, const std::string& subAid);
  // Sends one step; on failure logs, resets the reader and stops.
  bool SendApduStep(int step, const std::string& aidHex);
  // Handles the answer (status 0) to the current step and sends the next.
  Result ApduAnswerStep(const ReaderFrame& answer);
  // The APDU_COMMAND_END answer arrived: the dialogue is over.
  void OnDialogueEnd() { step_ = NONE_CMD; }
  void Reset();

  int Step() const { return step_; }
  const std::string& Token() const { return token_.token; }
  const std::string& Uuid() const { return token_.uuid; }
  bool HasToken() const { return !token_.token.empty(); }

 private:
  CDongleLink& link_;
  int step_ = NONE_CMD;
  TokenData token_;
};

}  // namespace tiklo::dongle
