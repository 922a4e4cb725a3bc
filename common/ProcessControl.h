#pragma once
// Finding, ending and starting the programs of the installation.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tiklo {

struct ProcessEntry {
  pid_t pid = 0;
  std::string name;     // file name of the executable
  std::string exePath;  // full path, empty when not readable
  uid_t uid = 0;
};

class CProcessList {
 public:
  // Processes are listed from the given proc folder (tests may pass another).
  explicit CProcessList(std::string procRoot = "/proc");
  void Refresh();
  const std::vector<ProcessEntry>& Entries() const { return entries_; }
  // Pid of the first process with that file name (case ignored), else -1.
  pid_t FindProcess(const std::string& name);
  bool IsRunning(const std::string& name) { return FindProcess(name) != -1; }
  // Ends the first process of that name that belongs to this user and whose
  // executable lies in `installFolder`; 1 when one was ended.
  int Terminate(const std::string& name, const std::string& installFolder);

 private:
  std::string procRoot_;
  std::vector<ProcessEntry> entries_;
};

class CProcessControl {
 public:
  // `pumpWait` runs the program's event loop for the given milliseconds.
  using PumpWait = std::function<void(int ms)>;
  CProcessControl(std::string installFolder, PumpWait pumpWait = {});

  // Ends a running copy (waiting 500 ms), then starts <install>/<file> with the
  // arguments as an argument vector (no shell), in the install folder. The
  // child is reaped when it ends.
  bool ExcuteProcess(const std::string& fileName, const std::vector<std::string>& args);
  void KillProcess(const std::string& fileName, int waitMs);
  CProcessList& List() { return list_; }
  // Wait after a successful start (1 s; tests shorten it).
  void SetStartWait(int ms) { startWaitMs_ = ms; }
  pid_t LastStartedPid() const { return lastPid_; }

 private:
  std::string installFolder_;
  PumpWait pumpWait_;
  CProcessList list_;
  int startWaitMs_ = 1000;
  pid_t lastPid_ = -1;
};

}  // namespace tiklo
