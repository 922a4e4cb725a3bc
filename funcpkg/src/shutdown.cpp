/*
 * Maps shutdown flags to a systemctl or loginctl command line and runs it through a replaceable
 * runner. shutdownCommand picks the command from the flags and session id alone. requestShutdown
 * reads XDG_SESSION_ID, builds the command, and calls the installed CommandRunner. The default
 * runner spawns the program and waits for its exit status. The runner is shared state guarded by a
 * mutex, and setShutdownRunner swaps it, so tests can record commands instead of running them.
 */
#include "shutdown.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace moravkit {
namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";
constexpr const char* kLoginctl = "/usr/bin/loginctl";

struct PowerAction {
  unsigned flag;
  const char* verb;
};

// First matching flag wins.
constexpr std::array<PowerAction, 3> kPowerActions{{
    {kExitReboot, "reboot"},
    {kExitPoweroff, "poweroff"},
    {kExitShutdown, "poweroff"},
}};

// Accepts 1 to 64 characters, each a letter, digit, _ or -, so an empty id (no session) gives no
// log-off command.
bool sessionIdIsPlain(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
      return false;
  return true;
}

// posix_spawn does no PATH search, so argv[0] must be a full path, as both command constants are.
bool spawnAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  // waitpid is retried after a signal interrupts it; any other error counts as failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // Only a normal exit with status 0 counts as accepted; death by a signal does not.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::mutex& runnerMutex() {
  static std::mutex m;
  return m;
}

CommandRunner& runner() {
  static CommandRunner r = spawnAndWait;
  return r;
}

}  // namespace

// The first flag in kPowerActions order wins, so 0x0A (reboot and poweroff) gives reboot. Flags
// with none of the three power bits, such as 0 or kExitForce alone, become a log-off.
std::optional<std::vector<std::string>> shutdownCommand(unsigned flags, const std::string& sessionId) {
  for (const auto& action : kPowerActions) {
    if ((flags & action.flag) == 0) continue;
    std::vector<std::string> argv{kSystemctl, "--no-ask-password"};
    // Either force flag adds --check-inhibitors=no; the log-off command never gets it.
    if ((flags & (kExitForce | kExitForceIfHung)) != 0) argv.emplace_back("--check-inhibitors=no");
    argv.emplace_back(action.verb);
    return argv;
  }
  if (!sessionIdIsPlain(sessionId)) return std::nullopt;
  return std::vector<std::string>{kLoginctl, "--no-ask-password", "terminate-session", sessionId};
}

CommandRunner setShutdownRunner(CommandRunner replacement) {
  std::lock_guard lock(runnerMutex());
  CommandRunner previous = std::move(runner());
  runner() = std::move(replacement);
  return previous;
}

int requestShutdown(unsigned flags) {
  const char* session = std::getenv("XDG_SESSION_ID");
  const auto argv = shutdownCommand(flags, session != nullptr ? session : "");
  if (!argv) return 0;
  CommandRunner run;
  {
    std::lock_guard lock(runnerMutex());
    // The runner is copied under the lock and called outside it. A slow command therefore does not
    // block setShutdownRunner, and a swap during the call affects only later requests.
    run = runner();
  }
  // An empty runner counts as not accepted.
  return (run && run(*argv)) ? 1 : 0;
}

}  // namespace moravkit
