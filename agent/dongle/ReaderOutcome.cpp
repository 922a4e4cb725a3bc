/*
 * Turns a reader answer with a non-zero status into a FailureOutcome by scanning kFailureTable
 * from the top. The first row whose command and status both match, with -1 matching any value,
 * supplies the kind, log level and line, beep flag and event. DecideFailure then adjusts that copy
 * with the caller's FailureContext and, for card-read-start failures, with kTroubleStatuses. The
 * last row matches any command and status.
 */
#include "agent/dongle/ReaderOutcome.h"

#include "agent/dongle/DongleCommands.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
// -1 works as a wildcard because command and status bytes, promoted to int, lie in 0..255.
constexpr int kAnyCommand = -1;
constexpr int kAnyStatus = -1;

struct FailureRow {
  int command;
  int status;
  FailureKind kind;
  int logLevel;
  const char* logLine;
  bool beepFailure;
  int event;
};

// First matching row wins.
constexpr FailureRow kFailureTable[] = {
    {CARD_DETECTION, '0', FailureKind::DuplicateTag, LOG_WARN, "=======카드 중복 태그=======", true, EVT_DUPLICATE_TAG},
    {kAnyCommand, '2', FailureKind::BleDuringOrvil, LOG_WARN, "=======ORVIL 도중 BLE 감지=======", false,
     EVT_BLE_DURING_ORVIL},
    {SIGN_IMAGE_COMMAND, kAnyStatus, FailureKind::SignImageFailed, LOG_ERROR, "=======사인패드 이미지 오류!!=======",
     false, 0},
    {BEEP_LED_COMMAND, kAnyStatus, FailureKind::BeepLedFailed, LOG_ERROR, "======= BEEP & LED 오류!!=======", false, 0},
    {BLE_COMMAND, kAnyStatus, FailureKind::BleCommandFailed, LOG_ERROR, "=======BLE CMD ERROR!!=======", false, 0},
    {CARD_READ_START, kAnyStatus, FailureKind::CardReadStartFailed, LOG_ERROR,
     "=======카드 CARD_READ_START Error=======", false, 0},
    {ORVIL_FIRST_BLOCK, kAnyStatus, FailureKind::TagError, LOG_ERROR, "=======카드 태그 에러=======", true,
     EVT_ORVIL_BLOCK_FAILED},
    {ORVIL_SECOND_BLOCK, kAnyStatus, FailureKind::TagError, LOG_ERROR, "=======카드 태그 에러=======", true,
     EVT_ORVIL_BLOCK_FAILED},
    {kAnyCommand, kAnyStatus, FailureKind::TagError, LOG_ERROR, "=======카드 태그 에러=======", true,
     EVT_INVALID_FRAME},
};

// Card-read-start statuses that mean the reader itself is in trouble.
constexpr std::uint8_t kTroubleStatuses[] = {' ', '!'};
}  // namespace

FailureOutcome DecideFailure(std::uint8_t command, std::uint8_t status, const FailureContext& context) {
  for (const auto& row : kFailureTable) {
    if (row.command != kAnyCommand && row.command != command) continue;
    if (row.status != kAnyStatus && row.status != status) continue;
    // Example: ORVIL_FIRST_BLOCK with status '2' stops at the second row, BleDuringOrvil, before
    // it reaches its own TagError row.
    FailureOutcome out{row.kind, row.logLevel, row.logLine, row.beepFailure, row.event, false};
    // A tag error's failure beep is dropped when no card was detected in this tap or when a dual
    // card's APDU step failed.
    if (row.kind == FailureKind::TagError && (!context.cardKindKnown || context.dualApduStepFailed))
      out.beepFailure = false;
    // trouble starts false and is set only when the status is one of kTroubleStatuses, for example
    // '!'.
    if (row.kind == FailureKind::CardReadStartFailed)
      for (auto s : kTroubleStatuses) out.trouble = out.trouble || status == s;
    return out;
  }
  return {};
}

}  // namespace tiklo::dongle
