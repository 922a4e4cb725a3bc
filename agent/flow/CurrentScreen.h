#pragma once
// The payment screen that is current: it receives the POS's barcode,
// signature and end requests. A screen registers itself when it opens and
// unregisters when it closes; a screen that went away is never called.
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

namespace tiklo {

// Implemented by every payment screen (a QObject).
class IPosScreen {
 public:
  virtual ~IPosScreen() = default;
  virtual void OnPosBarcode(const std::string& barcode) = 0;  // UM_POS_BARCODE
  virtual void OnEndEvent() = 0;                              // UM_END_EVENT
  // SignData, SignLen, Result, SignPath, SignEtc in this order.
  virtual void OnSignpadEvent(const std::vector<std::string>& sign) = 0;  // UM_SIGNPAD_EVENT
};

class CurrentScreen {
 public:
  static void Register(QObject* object, IPosScreen* screen);
  static void Unregister(QObject* object);
  // The current screen, or nullptr when none is registered or it was destroyed.
  static IPosScreen* Get();
  static bool SendBarcode(const std::string& barcode);
  static bool SendEnd();
  static bool SendSign(const std::vector<std::string>& sign);
};

}  // namespace tiklo
