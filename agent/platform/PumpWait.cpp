/*
 * Waits while Qt's event loop keeps running, and falls back to a plain sleep when no application
 * object exists.
 */
#include "agent/platform/PumpWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

namespace tiklo {

void PumpWait(int ms) {
  if (ms <= 0) return;
  if (!QCoreApplication::instance()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // done() is checked before each wait, so a condition that is already true returns at once; the
    // last wait can run past timeoutMs by up to pollMs.
    if (clock.elapsed() >= timeoutMs) return false;
    PumpWait(pollMs);
  }
  return true;
}

}  // namespace tiklo
