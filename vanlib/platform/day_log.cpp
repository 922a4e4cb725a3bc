/*
 * Writes the library's log lines, each appended to a file named for the current local day. dayLog
 * converts a UTF-8 format to CP949, formats it and passes the line to dayLogWrite, which stamps it
 * with local time and appends it under the configured log folder. signLogWrite does the same for
 * tagged raw data in the sign-log folder. Each call reloads the paths, creates the folder when
 * missing, and opens, writes and closes the file, so no handle is kept between calls. debugTrace
 * only prints to standard error.
 */
#include "day_log.h"

#include "cp949.h"
#include "file_util.h"
#include "settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace qdn::platform {
namespace {

void appendTo(const std::string& path, const std::string& data) {
    // O_APPEND puts each write at the current end of file even when another writer appended
    // meanwhile; mode 0600 applies only when the file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        // A partial write loops for the rest; an error or a zero-byte write stops the loop and the
        // remainder is dropped.
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::tm localNow(long* millis) {
    timeval tv {};
    ::gettimeofday(&tv, nullptr);
    std::tm tm {};
    time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &tm);
    if (millis) *millis = tv.tv_usec / 1000;
    return tm;
}

}  // namespace

void dayLogWrite(const std::string& cp949Text) {
    try {
        long ms = 0;
        std::tm tm = localNow(&ms);
        LibraryPaths paths = loadPaths();
        if (!makeDirs(paths.logDir)) return;
        char name[32];
        std::snprintf(name, sizeof name, "/%04d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        char stamp[64];
        // The milliseconds (0 to 999) are printed without padding, so 7 ms shows as ".7".
        std::snprintf(stamp, sizeof stamp, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d.%u", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<unsigned>(ms));
        appendTo(paths.logDir + name, "[" + std::string(stamp) + "][" + cp949Text + "]\n");
    } catch (...) {
        // a lost log line never stops the export
    }
}

void dayLog(const char* utf8Format, ...) {
    try {
        std::string fmt = toCp949(utf8Format);
        char line[4096];
        va_list ap;
        va_start(ap, utf8Format);
        int n = std::vsnprintf(line, sizeof line, fmt.c_str(), ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the full would-be length, so a 5000-byte result is cut to the 4095
        // bytes that fit before the terminator.
        dayLogWrite(std::string(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1));
    } catch (...) {
    }
}

void signLogWrite(const std::string& tag, const char* data, size_t length) {
    try {
        std::tm tm = localNow(nullptr);
        LibraryPaths paths = loadPaths();
        if (!makeDirs(paths.signLogDir)) return;
        char name[40];
        std::snprintf(name, sizeof name, "/SIGN_%04d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        char head[64];
        std::snprintf(head, sizeof head, "%02d:%02d:%02d [", tm.tm_hour, tm.tm_min, tm.tm_sec);
        std::string line = head + tag + "]";
        if (data && length) line.append(data, length);
        line += "\r\n";
        appendTo(paths.signLogDir + name, line);
    } catch (...) {
    }
}

void debugTrace(const char* format, ...) {
    if (!std::getenv("QDNDLL_TRACE")) return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fprintf(stderr, "%s\n", buf);
}

}  // namespace qdn::platform
