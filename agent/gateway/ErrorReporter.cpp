/*
 * Implements the single error-reporting routine and the process-wide popup and sound slots it
 * uses. TikloErrMsg logs the error, optionally records it as the last error and as a cloud line,
 * then either forces a kiosk end or shows a popup. The popup and sound installed through
 * SetDefaultErrorPopup and SetKioskSound fall back to headless static objects whenever they are
 * null.
 */
#include "agent/gateway/ErrorReporter.h"

#include "agent/gateway/PaymentValues.h"
#include "agent/gateway/ResultCodes.h"
#include "common/Environment.h"
#include "common/SimpleLog.h"

namespace tiklo::gateway {

namespace {
IErrorPopup* g_popup = nullptr;
IKioskSound* g_sound = nullptr;
}  // namespace

void CHeadlessErrorPopup::ShowModal(const ErrorPopupContent& content) {
  TLOG(LOG_INFO, "[ErrorPopup] %s", PopupText(content).c_str());
}

void CSilentKioskSound::PlayAsync(const std::string& folder, const std::string& file) {
  TLOG(LOG_DEBUG, "[KioskSound] %s/%s", folder.c_str(), file.c_str());
}

void SetDefaultErrorPopup(IErrorPopup* popup) { g_popup = popup; }
// The function-local static gives a headless popup that lives for the whole process, so a
// reference can be returned even when nothing was installed.
IErrorPopup& DefaultErrorPopup() {
  static CHeadlessErrorPopup headless;
  return g_popup ? *g_popup : headless;
}
void SetKioskSound(IKioskSound* sound) { g_sound = sound; }
IKioskSound& KioskSound() {
  static CSilentKioskSound silent;
  return g_sound ? *g_sound : silent;
}

std::string PopupText(const ErrorPopupContent& content) {
  if (content.code.empty()) return content.message;
  return "[" + content.code + "]" + content.message;
}

int TikloErrMsg(const ErrorReport& report) {
  const std::string code = DisplayCode(report.kind, report.code);
  if (report.keep) SetLastError(code, report.message);
  TLOG(LOG_ERROR, "[TikloErrMsg][%s][%s]%s", report.show ? "POP" : "NON", code.c_str(), report.message.c_str());
  if (report.cloud)
    Log().Quilt(LOG_ERROR, "[TIKLO Error Message]", "Code : [%s] Msg : [%s]", code.c_str(), report.message.c_str());

  const PaymentValues& pay = Payment();
  const bool kiosk = Env().IsKiosk();
  // A kiosk forced end records the last error even when `keep` is false, and it skips the popup,
  // the sound and the notification.
  if (kiosk && pay.ErrForceEndYn == "Y") {
    SetLastError(code, report.message);
    return 1;
  }
  if (!report.show) return 0;

  // The third line stays empty except on a kiosk whose TouchMode is "HIDE".
  ErrorPopupContent content{code, report.message, {}};
  if (kiosk) {
    content.thirdLine = pay.TouchMode == "HIDE" ? "고객센터로 문의하세요." : "";
    KioskSound().PlayAsync(kKioskSoundFolder, kPopupErrorSound);
  }
  IErrorPopup& popup = report.popup ? *report.popup : DefaultErrorPopup();
  popup.ShowModal(content);
  // ShowModal returns only on dismissal, so the notification follows the dismissed popup; it is
  // sent only on kiosks.
  if (kiosk && report.notify) report.notify->OnUiEvent(kUiEventPopupDismissed);
  return 0;
}

}  // namespace tiklo::gateway
