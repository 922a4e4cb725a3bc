/*
 * Connects a link to Qt: posted frame tasks run on the application's thread and the link's waits
 * keep its events flowing.
 */
#include "agent/dongle/DongleQtAdapter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "agent/dongle/DongleLink.h"
#include "agent/platform/PumpWait.h"

namespace tiklo::dongle {

void InstallQtDelivery(CDongleLink& link) {
  link.SetPoster([](std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // shutting down: nothing receives frames any more
    // Queued: the task runs later from the event loop, not inside this call.
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
  });
  link.SetWaiter([](int ms) { PumpWait(ms); });
}

}  // namespace tiklo::dongle
