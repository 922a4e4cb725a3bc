#pragma once
// A worker thread that runs one function with a start/stop/status protocol.
// Status: 3 no thread, 0 ready, 1 running, 2 finished or stopped.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tiklo {

class CQDNThread {
 public:
  enum Status : int { kRunning = 1, kFinished = 2, kNoThread = 3, kReady = 0 };
  // The function gets the thread (to poll StopRequested) and the user data;
  // it returns -1 for failure, after which the status is left as it is.
  using Function = std::function<int(CQDNThread& self, void* userData)>;

  explicit CQDNThread(Function fn = {});
  virtual ~CQDNThread();
  CQDNThread(const CQDNThread&) = delete;
  CQDNThread& operator=(const CQDNThread&) = delete;

  // 1 when the function was started; 0 while it runs or without a function.
  virtual int Start(void* userData);
  // A thread cannot be killed safely: Stop asks the function to stop and
  // waits up to the stop wait for it to return. 1 when it is stopped.
  virtual int Stop();

  int GetStatus() const;
  void SetThreadStatus(int status);
  bool StopRequested() const;
  // Waits up to `timeout` for a stop request; true when stop was requested.
  bool WaitForStop(std::chrono::milliseconds timeout) const;
  void SetStopWait(std::chrono::milliseconds wait) { stopWait_ = wait; }

 private:
  void Run();
  void JoinIfDone();

  Function fn_;
  void* userData_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  int status_ = kNoThread;
  bool stopRequested_ = false;
  bool returned_ = false;
  std::chrono::milliseconds stopWait_{5000};
};

}  // namespace tiklo
