// Process lookups through /proc. Names given and returned are code page 949
// text; file names on Linux are UTF-8 and are converted on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace moravkit {

inline constexpr int kProcessListFailed = -1;

// Base name of the process's executable (UTF-8), without a " (deleted)" mark.
std::optional<std::string> executableName(pid_t pid);

// Names compared ignoring ASCII case (UTF-8 multi-byte sequences hold no
// ASCII bytes, so characters stay whole).
bool sameExecutableName(std::string_view a, std::string_view b);

// First process other than the caller whose executable has that name: its ID,
// 0 if none, kProcessListFailed if /proc can't be listed.
int findProcessByName(std::string_view nameCp949);

// Base name in code page 949 where it converts, else as stored.
std::optional<std::string> processNameById(pid_t pid);

}  // namespace moravkit
