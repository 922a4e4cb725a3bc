/*
 * Runs one user function on its own std::thread and tracks it with a status kept under one mutex.
 * Start launches Run, which calls the function and then marks it returned. Stop sets the stop
 * flag, wakes any WaitForStop, and joins only if the function returns within the stop wait. A
 * thread left running by a timed-out Stop is joined by a later Start once it has returned, or by
 * the destructor.
 */
#include "common/QDNThread.h"

#include "common/SimpleLog.h"

namespace tiklo {

CQDNThread::CQDNThread(Function fn) : fn_(std::move(fn)) {
  if (fn_) status_ = kReady;
}

// Asks the function to stop and then blocks until it has returned, however long that takes.
CQDNThread::~CQDNThread() {
  try {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopRequested_ = true;
    }
    cv_.notify_all();
    // The function must have returned before its object goes away.
    if (thread_.joinable()) thread_.join();
  } catch (...) {
    Log().Print(LOG_ERROR, "[~CQDNThread()] Unknown Exception Occured !!!");
  }
}

void CQDNThread::JoinIfDone() {
  // Called without the lock held.
  bool done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done = returned_;
  }
  if (done && thread_.joinable()) thread_.join();
}

int CQDNThread::Start(void* userData) {
  try {
    if (!fn_) return 0;
    // A finished object restarts only after its earlier thread has returned and been joined; it is
    // then set back to ready.
    if (GetStatus() == kFinished) {
      JoinIfDone();
      if (thread_.joinable()) return 0;  // stopped but its function has not returned yet
      SetThreadStatus(kReady);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a ready object starts, so one that is running, or whose status was set to anything
    // else, gives 0.
    if (status_ != kReady) return 0;
    userData_ = userData;
    stopRequested_ = false;
    returned_ = false;
    status_ = kRunning;
    thread_ = std::thread([this] { Run(); });
    return 1;
  } catch (...) {
    Log().Print(LOG_ERROR, "[Start()] Unknown Exception Occured !!!");
    return 0;
  }
}

void CQDNThread::Run() {
  int result = -1;
  try {
    // An exception counts as result 0, so the status becomes finished; a -1 leaves the status as
    // it was, normally running.
    result = fn_(*this, userData_);
  } catch (...) {
    result = 0;
    Log().Print(LOG_ERROR, "[stThreadProc()] Unknown Exception Occured !!!");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  returned_ = true;
  if (result != -1) status_ = kFinished;
  cv_.notify_all();
}

int CQDNThread::Stop() {
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    // Without a function there is nothing to stop. An object that is ready but never started is
    // simply marked finished, and 1 is returned.
    if (status_ == kNoThread) return 0;
    int before = status_;
    if (thread_.joinable()) {
      stopRequested_ = true;
      cv_.notify_all();
      // On timeout the status and stop flag stay as they are, and the thread is left unjoined.
      if (!cv_.wait_for(lock, stopWait_, [this] { return returned_; })) {
        // Still running: it keeps its status and is joined later.
        return 0;
      }
      lock.unlock();
      thread_.join();
      lock.lock();
    }
    // Stopping a thread that had already finished still joins it, but returns 0.
    if (before == kReady || before == kRunning) {
      status_ = kFinished;
      return 1;
    }
    return 0;
  } catch (...) {
    Log().Print(LOG_ERROR, "[Stop()] Unknown Exception Occured !!!");
    return 0;
  }
}

int CQDNThread::GetStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void CQDNThread::SetThreadStatus(int status) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  } catch (...) {
    Log().Print(LOG_ERROR, "[SetThreadStatus()] Unknown Exception Occured !!!");
  }
}

bool CQDNThread::StopRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopRequested_;
}

bool CQDNThread::WaitForStop(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once if a stop was already requested; the function can use this instead of a sleep
  // so that Stop wakes it.
  return cv_.wait_for(lock, timeout, [this] { return stopRequested_; });
}

}  // namespace tiklo
