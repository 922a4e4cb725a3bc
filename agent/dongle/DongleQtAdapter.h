#pragma once
// Qt side of the reader link: frames from the library's thread reach the
// main thread as queued calls (the counterpart of the reader's window
// message), and the link's waits keep the event loop running.
namespace tiklo::dongle {

class CDongleLink;

// Needs a QCoreApplication; call once on the main thread.
void InstallQtDelivery(CDongleLink& link);

}  // namespace tiklo::dongle
