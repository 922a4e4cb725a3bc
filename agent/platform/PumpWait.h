#pragma once
// Waiting while the event loop keeps running: the counterpart of a wait that
// dispatches window messages. Socket notifications, timers and queued calls
// are delivered re-entrantly during the wait.
#include <functional>

namespace tiklo {

// Runs a nested event loop for `ms` milliseconds.
void PumpWait(int ms);
// Runs a nested event loop until `done` returns true (checked every `pollMs`)
// or `timeoutMs` passes; true when `done` became true.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 10);

}  // namespace tiklo
