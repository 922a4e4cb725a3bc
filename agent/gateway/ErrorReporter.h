#pragma once
// The one routine through which the agent reports an error: log line, cloud
// record, the transaction's last error, kiosk forced end, popup and sound.
// The popup, the sound and the screen to notify are small interfaces so that
// the routine runs headless; the screens give them faces.
#include <string>

namespace tiklo::gateway {

struct ErrorPopupContent {
  std::string code;       // displayed code ("C1025"), empty for none
  std::string message;
  std::string thirdLine;  // kiosk only
};

class IErrorPopup {
 public:
  virtual ~IErrorPopup() = default;
  // Shows the popup and returns when it is dismissed.
  virtual void ShowModal(const ErrorPopupContent& content) = 0;
};

class IKioskSound {
 public:
  virtual ~IKioskSound() = default;
  // Starts the sound and returns at once. Folder "KIOSK" is the kiosk sound folder.
  virtual void PlayAsync(const std::string& folder, const std::string& file) = 0;
};

// A screen that wants to hear of the dismissed popup (UM_UI_EVENT).
class IUiEventTarget {
 public:
  virtual ~IUiEventTarget() = default;
  virtual void OnUiEvent(int type) = 0;
};

inline constexpr int kUiEventPopupDismissed = 10;
inline constexpr const char* kKioskSoundFolder = "KIOSK";
inline constexpr const char* kPopupErrorSound = "poperr.WAV";

struct ErrorReport {
  IErrorPopup* popup = nullptr;  // nullptr: the installed default popup
  std::string kind;              // "C" agent, "S" server
  std::string code;
  std::string message;
  bool show = true;
  bool cloud = false;
  bool keep = false;
  IUiEventTarget* notify = nullptr;
};

// Returns 1 when the payment must end at once without popup (kiosk forced
// end), else 0.
int TikloErrMsg(const ErrorReport& report);

// Headless faces: the popup writes a log line and returns, the sound does nothing.
class CHeadlessErrorPopup : public IErrorPopup {
 public:
  void ShowModal(const ErrorPopupContent& content) override;
};
class CSilentKioskSound : public IKioskSound {
 public:
  void PlayAsync(const std::string& folder, const std::string& file) override;
};

// The popup and sound used by TikloErrMsg; nullptr restores the headless ones.
void SetDefaultErrorPopup(IErrorPopup* popup);
IErrorPopup& DefaultErrorPopup();
void SetKioskSound(IKioskSound* sound);
IKioskSound& KioskSound();

// The popup's text: "[code]message", or the message alone without a code.
std::string PopupText(const ErrorPopupContent& content);

}  // namespace tiklo::gateway
