/*
 * Keeps the registered screen as a QPointer to its QObject plus its IPosScreen interface. Get
 * hands out the interface only while the QPointer is non-null, which stops being true once the
 * object is destroyed. Each Send call forwards to that screen and reports whether one received it.
 */
#include "agent/flow/CurrentScreen.h"

namespace tiklo {
namespace {

QPointer<QObject> g_object;
IPosScreen* g_screen = nullptr;

}  // namespace

void CurrentScreen::Register(QObject* object, IPosScreen* screen) {
  g_object = object;
  // Registering a null object leaves no screen, whatever interface is passed.
  g_screen = object ? screen : nullptr;
}

void CurrentScreen::Unregister(QObject* object) {
  // Only the object that registered can clear the entry, so a late Unregister from an old screen
  // leaves a newer screen in place.
  if (g_object == object) {
    g_object = nullptr;
    g_screen = nullptr;
  }
}

IPosScreen* CurrentScreen::Get() { return g_object ? g_screen : nullptr; }

bool CurrentScreen::SendBarcode(const std::string& barcode) {
  IPosScreen* s = Get();
  if (s) s->OnPosBarcode(barcode);
  return s != nullptr;
}

bool CurrentScreen::SendEnd() {
  IPosScreen* s = Get();
  if (s) s->OnEndEvent();
  return s != nullptr;
}

bool CurrentScreen::SendSign(const std::vector<std::string>& sign) {
  IPosScreen* s = Get();
  if (s) s->OnSignpadEvent(sign);
  return s != nullptr;
}

}  // namespace tiklo
