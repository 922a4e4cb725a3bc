/*
 * Lists the machine's processes from a proc folder and starts or ends the installation's programs.
 * CProcessList rebuilds its entries from the numeric folders on every lookup. Terminate uses them
 * to end only a process of this user whose executable sits directly in the install folder.
 * CProcessControl binds that to one install folder: ExcuteProcess first ends a running copy
 * through KillProcess, then spawns the program with an argument vector and leaves a detached
 * thread to reap it.
 */
#include "common/ProcessControl.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <thread>

#include "common/InstallLayout.h"
#include "common/SimpleLog.h"

extern char** environ;

namespace tiklo {
namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  // A path that cannot be resolved, such as one that does not exist, is compared as given.
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Signal 0 sends nothing; it only checks whether the pid can be signalled.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

void DefaultWait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

CProcessList::CProcessList(std::string procRoot) : procRoot_(std::move(procRoot)) {}

void CProcessList::Refresh() {
  entries_.clear();
  DIR* dir = ::opendir(procRoot_.c_str());
  if (!dir) return;
  while (dirent* de = ::readdir(dir)) {
    const char* n = de->d_name;
    if (!std::isdigit(static_cast<unsigned char>(n[0]))) continue;
    ProcessEntry e;
    e.pid = static_cast<pid_t>(std::atol(n));
    std::string base = procRoot_ + "/" + n;
    char buf[PATH_MAX];
    ssize_t len = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
    if (len > 0) {
      e.exePath.assign(buf, static_cast<size_t>(len));
      // The kernel appends " (deleted)" to the link of an executable that was removed or replaced;
      // dropping it keeps the name and folder comparable.
      const std::string deleted = " (deleted)";
      if (e.exePath.size() > deleted.size() && e.exePath.ends_with(deleted))
        e.exePath.resize(e.exePath.size() - deleted.size());
      e.name = BaseName(e.exePath);
    } else if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
      char comm[64] = {0};
      if (std::fgets(comm, sizeof comm, f)) {
        e.name = comm;
        while (!e.name.empty() && (e.name.back() == '\n' || e.name.back() == '\r')) e.name.pop_back();
      }
      std::fclose(f);
    }
    struct stat st {};
    // The owner of the process folder is taken as the process's user; if stat fails, uid stays 0.
    if (::stat(base.c_str(), &st) == 0) e.uid = st.st_uid;
    entries_.push_back(std::move(e));
  }
  ::closedir(dir);
}

pid_t CProcessList::FindProcess(const std::string& name) {
  Refresh();
  for (const auto& e : entries_)
    if (EqualsNoCase(e.name, name)) return e.pid;
  return -1;
}

int CProcessList::Terminate(const std::string& name, const std::string& installFolder) {
  Refresh();
  // Executable links are already resolved, so the install folder is resolved too before DirName is
  // compared; an executable in a sub-folder does not match.
  const std::string folder = Canonical(installFolder);
  for (const auto& e : entries_) {
    if (!EqualsNoCase(e.name, name)) continue;
    if (e.uid != ::getuid() || e.exePath.empty() || e.pid == ::getpid()) continue;
    if (DirName(e.exePath) != folder) continue;
    // Only the first entry that passes the checks is tried; if it cannot be signalled, 0 is
    // returned without looking further.
    if (::kill(e.pid, SIGTERM) != 0) return 0;
    // It gets up to 50 polls of 20 ms, about one second, to exit after SIGTERM before SIGKILL is
    // sent.
    for (int i = 0; i < 50 && Alive(e.pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Alive(e.pid)) ::kill(e.pid, SIGKILL);
    Refresh();
    return 1;
  }
  return 0;
}

CProcessControl::CProcessControl(std::string installFolder, PumpWait pumpWait)
    : installFolder_(std::move(installFolder)), pumpWait_(pumpWait ? std::move(pumpWait) : PumpWait(DefaultWait)) {}

void CProcessControl::KillProcess(const std::string& fileName, int waitMs) {
  if (list_.Terminate(fileName, installFolder_)) {
    Log().Print(LOG_INFO, "KillProcess() !! Name[%s] Sleep[%d]", fileName.c_str(), waitMs);
    // The wait happens only when a process was actually ended.
    if (waitMs > 0) pumpWait_(waitMs);
  }
}

bool CProcessControl::ExcuteProcess(const std::string& fileName, const std::vector<std::string>& args) {
  const std::string path = JoinPath(installFolder_, fileName);
  KillProcess(fileName, 500);
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  Log().Print(LOG_INFO, "ExcuteProcess() 요청 !! [%s][%s]", path.c_str(), joined.c_str());

  std::vector<char*> argv;
  // argv[0] is the full path, and posix_spawn does not write to these strings. The program is run
  // from that path with no PATH search and inherits this process's environment.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts with the install folder as its working folder.
  posix_spawn_file_actions_addchdir_np(&actions, installFolder_.c_str());
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    Log().Print(LOG_ERROR, "ExcuteProcess() 실패 !! [%s][%s]", path.c_str(), joined.c_str());
    return false;
  }
  lastPid_ = pid;
  // Reap the child when it ends; its handle is not kept otherwise.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  Log().Print(LOG_INFO, "ExcuteProcess() 성공 !! [%s][%s]", path.c_str(), joined.c_str());
  // This wait sleeps the calling thread directly; it does not go through pumpWait_.
  if (startWaitMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(startWaitMs_));
  return true;
}

}  // namespace tiklo
