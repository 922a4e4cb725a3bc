// The reader's command set on top of the link: reset, version requests,
// card mode, BLE mode, display text and beep/LED feedback.
#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleLink.h"
#include "agent/dongle/SignImage.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
// Older readers need a reset and this pause before polling starts.
constexpr int kOldReaderResetPauseMs = 500;

// Each row is sent as one BEEP_LED_COMMAND data block, in order; BeepLed picks the success rows or
// the failure rows.
const Bytes kBeepSuccess[] = {{0x01, 0x01, 0x00, 0x01, 0x01}, {0x01, 0x01, 0x00, 0x04, 0x01}, {0x02, 0x02, 0x02, 0x01, 0x00}};
const Bytes kBeepFailure[] = {{0x01, 0x01, 0x02, 0x09, 0x01}, {0x01, 0x01, 0x02, 0x09, 0x01}, {0x02, 0x01, 0x02, 0x01, 0x00}};
}  // namespace

// No data. The result only tells whether the frame was written, not what the reader answered.
bool CDongleLink::ResetReader() { return SendDongleCommand(MCU_RESET, nullptr, 0); }

bool CDongleLink::RequestFirmwareVersion() { return SendDongleCommand(FW_VERSION, nullptr, 0); }

bool CDongleLink::RequestRfVersion() { return SendDongleCommand(RF_VERSION, nullptr, 0); }

bool CDongleLink::CardMode_Start() {
  // An empty firmware version, before the identity was read, also counts as an older reader and
  // gets the reset.
  if (!IsCurrentReader(firmwareVersion_)) {
    ResetReader();
    Wait(kOldReaderResetPauseMs);
  }
  return SendDongleCommand(CARD_READ_START, nullptr, 0);
}

bool CDongleLink::CardMode_Stop() {
  bool ok = SendDongleCommand(CARD_READ_STOP, nullptr, 0);
  if (!ok) TLOG(LOG_ERROR, "[CardMode_Stop] Fail!!");
  return ok;
}

// The argument goes as the single data byte of BLE_COMMAND, not as a sub-command byte.
bool CDongleLink::BleConfirmMode() {
  const std::uint8_t arg = BLE_ARG_CONFIRM_MODE;
  return SendDongleCommand(BLE_COMMAND, &arg, 1);
}

bool CDongleLink::BleMode_Stop() {
  const std::uint8_t arg = BLE_ARG_RESET;
  bool ok = SendDongleCommand(BLE_COMMAND, &arg, 1);
  if (!ok) TLOG(LOG_ERROR, "[BleMode_Stop] Fail!!");
  return ok;
}

bool CDongleLink::ShowSignImage(const std::string& line1, const std::string& line2) {
  // Only "V1.0S" readers have a display; others return false without sending.
  if (!IsDisplayReader(firmwareVersion_)) return false;
  // Both lines empty clears the display with a command that carries no data.
  if (line1.empty() && line2.empty()) {
    bool ok = SendDongleCommand(SIGN_IMAGE_COMMAND, nullptr, 0, false);
    if (ok) displayShowsText_ = false;
    return ok;
  }
  auto layout = TwoLineLayout(line1, line2);
  if (!layout) {
    TLOG(LOG_ERROR, "[ShowSignImage] text has no code page 949 form");
    return false;
  }
  // With showError false, a failed write is logged but not shown to the user; displayShowsText_
  // changes only on success.
  bool ok = SendDongleCommand(SIGN_IMAGE_COMMAND, *layout, false);
  if (ok) displayShowsText_ = true;
  return ok;
}

bool CDongleLink::ShowSignImage(const std::string& line1, const std::string& line2, const std::string& line3,
                                const std::string& line4) {
  if (!IsDisplayReader(firmwareVersion_)) return false;
  auto layout = FourLineLayout(line1, line2, line3, line4);
  if (!layout) {
    TLOG(LOG_ERROR, "[ShowSignImage] text has no code page 949 form");
    return false;
  }
  bool ok = SendDongleCommand(SIGN_IMAGE_COMMAND, *layout, false);
  if (ok) displayShowsText_ = true;
  return ok;
}

bool CDongleLink::BeepLed(bool success) {
  if (!IsCurrentReader(firmwareVersion_)) return false;
  bool ok = true;
  for (const auto& pattern : success ? kBeepSuccess : kBeepFailure)
    ok = SendDongleCommand(BEEP_LED_COMMAND, pattern, false) && ok;
  return ok;
}

bool CDongleLink::StartDownload(int type, const std::string& port, int baudRate, const std::string& image,
                                int* progress) {
  // Only a library result of 1 counts as started.
  if (!library_) return false;
  return library_->StartDownload(type, port.c_str(), baudRate, image.c_str(), progress) == 1;
}

}  // namespace tiklo::dongle
