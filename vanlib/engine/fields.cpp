/*
 * Cuts, pads and reads the fixed-width and FS-separated fields of request and response messages,
 * and extracts the transaction code and frame body. All of these are free functions over string
 * views with no shared state. transactionCode relies on parseDigits, and frameBody strips the
 * leading STX and the ETX and LRC at the end of a frame.
 */
#include "fields.h"

#include "control_bytes.h"

#include <cstdio>
#include <ctime>

namespace qdn::engine {

// Example with sep '|': with no limit, "a|b|c" gives three fields, and with maxFields 2 it gives
// "a" and "b|c". An empty text gives one empty field, and a trailing separator gives a trailing
// empty field.
std::vector<std::string> splitFields(std::string_view text, char sep, size_t maxFields) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        // Checked before searching, so the field that reaches the limit takes the rest of the
        // text, separators included.
        if (maxFields != 0 && out.size() + 1 == maxFields) {
            out.emplace_back(text.substr(start));
            break;
        }
        size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            break;
        }
        out.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return out;
}

std::string_view fieldUntilDelimiter(std::string_view text) {
    // The explicit length 3 keeps the NUL in the delimiter set; the literal alone would end at it.
    size_t pos = text.find_first_of(std::string_view("\x1c\x03\0", 3));
    return pos == std::string_view::npos ? text : text.substr(0, pos);
}

// "AB" at width 4 gives "AB  ", and "ABCDE" gives "ABCD".
std::string padField(std::string_view value, size_t width) {
    std::string out(value.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// A count of zero is rejected. Only the first n characters are read, so "12x" with n 2 gives 12.
long parseDigits(std::string_view text, size_t n) {
    if (text.size() < n || n == 0) return -1;
    long v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The sign is dropped and leading digits beyond n are lost: 12345 with n 3 gives "345", and 7 with
// n 3 gives "007".
std::string digitsRight(long value, size_t n) {
    std::string out(n, '0');
    if (value < 0) value = -value;
    for (size_t i = n; i > 0 && value > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out;
}

std::string timestamp14() {
    time_t now = std::time(nullptr);
    std::tm tm {};
    // localtime_r is the POSIX reentrant form, so concurrent calls do not share one result buffer.
    localtime_r(&now, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

int transactionCode(std::string_view request) {
    // Needs at least 10 bytes. For "ABCDEF1100..." parseDigits reads "1100" and returns 1100; a
    // non-digit there gives -1.
    if (request.size() < 10) return -1;
    return static_cast<int>(parseDigits(request.substr(6), 4));
}

std::string_view frameBody(std::string_view frame) {
    if (!frame.empty() && frame.front() == STX) frame.remove_prefix(1);
    // Searches from the end, so an ETX inside the body is not taken. An ETX more than one byte
    // before the end is left in place, as is a frame with none. Example: STX "AB" ETX LRC gives
    // "AB".
    size_t etx = frame.rfind(ETX);
    // the ETX is the last byte or the one before the LRC
    if (etx != std::string_view::npos && etx + 2 >= frame.size()) frame = frame.substr(0, etx);
    return frame;
}

bool bytesAt(std::string_view text, size_t offset, std::string_view what) {
    return text.size() >= offset + what.size() && text.substr(offset, what.size()) == what;
}

}  // namespace qdn::engine
