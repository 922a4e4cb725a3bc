#pragma once
// What an answer with a non-zero status means: one table from command and
// status to the log line, the reader's feedback and the event for the
// process manager.
#include <cstdint>
#include <string>

namespace tiklo::dongle {

enum class FailureKind {
  DuplicateTag,        // a second card in the field
  BleDuringOrvil,      // status "2"
  SignImageFailed,     // logged only
  BeepLedFailed,       // logged only
  BleCommandFailed,    // logged only
  CardReadStartFailed, // polling could not start
  TagError,            // any other failure
};

struct FailureOutcome {
  FailureKind kind = FailureKind::TagError;
  int logLevel = 0;
  const char* logLine = "";
  bool beepFailure = false;  // play the failure beep/LED pattern
  int event = 0;             // event for the process manager, 0 = none
  bool trouble = false;      // card-read-start failure to report as "TROUBLE"
};

struct FailureContext {
  bool cardKindKnown = false;       // a card was detected in this tap
  bool dualApduStepFailed = false;  // an APDU step of a dual card failed
};

FailureOutcome DecideFailure(std::uint8_t command, std::uint8_t status, const FailureContext& context);

}  // namespace tiklo::dongle
