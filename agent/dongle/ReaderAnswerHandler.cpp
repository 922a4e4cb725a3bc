/*
 * Receives the reader's frames as the registered receiver, checks each through the link, and
 * dispatches status-0 answers by command and the rest to the failure decision. A version answer
 * stores the identity and starts card mode; the card-mode start answer shows the amount once and
 * turns on BLE for BLE readers; a detection beeps and classifies the card. Frames arrive only
 * after Start registers the handler, and the destructor unregisters only when Start did register
 * it.
 */
#include "agent/dongle/ReaderAnswerHandler.h"

#include "agent/dongle/CardDetection.h"
#include "agent/dongle/SignImage.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
// Pause after resetting a reader whose firmware is not current, before asking its version again.
constexpr int kOldReaderResetPauseMs = 500;
}

CReaderAnswerHandler::~CReaderAnswerHandler() {
  if (registered_) link_.SetReceiver(nullptr);
}

bool CReaderAnswerHandler::Start(int settleMs) {
  registered_ = link_.SetReceiver(this);
  if (!registered_) return false;
  link_.Wait(settleMs);
  link_.RequestFirmwareVersion();
  return true;
}

void CReaderAnswerHandler::Rearm() {
  // Cleared first so the next failure decision sees no classified card and no failed dual-APDU
  // step.
  kind_ = CARD_NONE;
  dualApduStepFailed_ = false;
  if (!IsCurrentReader(link_.FirmwareVersion())) {
    link_.ResetReader();
    link_.Wait(kOldReaderResetPauseMs);
  }
  link_.RequestFirmwareVersion();
}

void CReaderAnswerHandler::OnDongleData(const std::uint8_t* frame, std::size_t length) {
  int check = link_.CheckFrame(length, frame);
  if (check == kFrameInvalid) {
    listener_.OnReaderEvent(EVT_INVALID_FRAME);
    return;
  }
  if (check == kFrameLrcError) {
    listener_.OnReaderEvent(EVT_LRC_ERROR);
    return;
  }
  // A copy: handling the frame may send commands whose answers replace the
  // link's last frame before this one is done.
  const ReaderFrame f = link_.LastFrame();
  if (f.Status() == 0) OnSuccess(f);
  else OnFailure(f);
}

void CReaderAnswerHandler::OnSuccess(const ReaderFrame& f) {
  switch (f.Command()) {
    case FW_VERSION:
      if (!link_.ReadIdentity(f)) {
        listener_.OnReaderEvent(EVT_INVALID_FRAME);
        return;
      }
      if (!link_.CardMode_Start()) {
        TLOG(LOG_ERROR, "CardMode_Start Fail");
        listener_.OnCardModeStartFailed();
      }
      return;
    case CARD_READ_START:
      // Only the first successful polling start shows the amount; Rearm does not set this flag
      // again.
      if (firstAmountDisplay_) {
        firstAmountDisplay_ = false;
        AmountScreen s = AmountDisplay(approval_, amount_);
        link_.ShowSignImage(s.line1, s.line2, s.line3, s.line4);  // display readers only
      }
      if (IsBleReader(link_.FirmwareVersion())) link_.BleConfirmMode();
      return;
    case CARD_READ_STOP:
      if (link_.DisplayShowsText()) link_.ShowSignImage("", "");
      if (IsBleReader(link_.FirmwareVersion())) link_.BleMode_Stop();
      listener_.OnPollingStopped();
      return;
    case SIGN_IMAGE_COMMAND:
      TLOG(LOG_ERROR, "=======사인패드 이미지 응답=======");
      return;
    case BEEP_LED_COMMAND:
      TLOG(LOG_INFO, "=======BEEP & LED 응답=======");
      return;
    case CARD_DETECTION:
      link_.BeepLed(true);
      kind_ = ClassifyCard(f);
      listener_.OnCardDetected(kind_);
      return;
    default:
      listener_.OnReaderAnswer(f);
  }
}

void CReaderAnswerHandler::OnFailure(const ReaderFrame& f) {
  // The failure decision gets whether a card was classified and whether a dual-APDU step failed,
  // and returns the log line, beep and events.
  FailureOutcome out = DecideFailure(f.Command(), f.Status(), {kind_ != CARD_NONE, dualApduStepFailed_});
  if (Log().Enabled(out.logLevel)) Log().Print(out.logLevel, "%s", out.logLine);
  if (out.beepFailure) link_.BeepLed(false);
  if (out.kind == FailureKind::CardReadStartFailed) listener_.OnCardReadStartFailed(out.trouble);
  if (out.event) listener_.OnReaderEvent(out.event);
}

}  // namespace tiklo::dongle
