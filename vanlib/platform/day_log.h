// The library's two logs. Formats are given as UTF-8 and converted to code
// page 949 before the arguments (raw 8-bit bytes) are put in. Log failures are
// ignored: a line that cannot be written is lost and the caller goes on.
#pragma once

#include <string>

namespace qdn::platform {

// Appends "[yyyy/mm/dd hh:mm:ss.ms][text]\n" to <LOG_DIR>/yyyymmdd.log (folder created when missing).
void dayLogWrite(const std::string& cp949Text);
// printf-style: the format (UTF-8) is converted to CP949, then formatted; lines are cut at 4096 bytes.
void dayLog(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));

// Appends "hh:mm:ss [tag]" + data + CRLF to <SIGN_LOG_DIR>/SIGN_yyyymmdd.log; nothing when it can't open.
void signLogWrite(const std::string& tag, const char* data, size_t length);

// Debug trace: formatted into 1024 bytes, written to standard error only when QDNDLL_TRACE is set.
void debugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qdn::platform
