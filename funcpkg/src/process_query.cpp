/*
 * Answers process questions from /proc. The exe link of each numeric entry gives the base name of
 * the executable, which is either compared ignoring ASCII case or returned. Names are converted to
 * and from code page 949 at the edges. A process whose link can't be read is skipped.
 */
#include "process_query.h"

#include "cp949.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace moravkit {
namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

pid_t pidFromEntry(const char* name) {
  // Only entries that start with 1-9 can be process IDs. This skips ".", "self" and other named
  // entries, and it also rejects a leading zero.
  if (name[0] < '1' || name[0] > '9') return 0;
  char* end = nullptr;
  const long value = std::strtol(name, &end, 10);
  if (*end != '\0' || value <= 0 || value > 0x7FFFFFFF) return 0;
  return static_cast<pid_t>(value);
}

}  // namespace

std::optional<std::string> executableName(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink writes no NUL and truncates without saying so, so a result that fills the whole
  // 4096-byte buffer is rejected.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  const auto slash = target.rfind('/');
  std::string base = (slash == std::string::npos) ? target : target.substr(slash + 1);
  if (base.empty()) return std::nullopt;
  return base;
}

bool sameExecutableName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  return true;
}

int findProcessByName(std::string_view nameCp949) {
  // A name that does not convert from code page 949 is compared as given.
  const std::string wanted = cp949ToUtf8(nameCp949).value_or(std::string(nameCp949));
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), &::closedir);
  if (!dir) return kProcessListFailed;
  const pid_t self = ::getpid();
  // Returns the first match in /proc listing order, which need not be the lowest ID.
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t pid = pidFromEntry(entry->d_name);
    if (pid == 0 || pid == self) continue;
    const auto name = executableName(pid);  // not readable for other users' processes: skipped
    if (name && sameExecutableName(*name, wanted)) return static_cast<int>(pid);
  }
  return 0;
}

std::optional<std::string> processNameById(pid_t pid) {
  auto name = executableName(pid);
  if (!name) return std::nullopt;
  // Falls back to the UTF-8 name when it has no code page 949 form.
  if (auto converted = utf8ToCp949(*name)) return converted;
  return name;
}

}  // namespace moravkit
