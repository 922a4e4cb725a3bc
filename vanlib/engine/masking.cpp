/*
 * Masks card numbers and track data in bytes bound for the log, always in place, so output length
 * equals input length. maskSensitive scans digit runs. maskFrame splits a frame after an optional
 * STX at FS and ETX, masks each field (the request's fifth through maskCardField) and copies what
 * follows ETX unchanged. maskRequestForLog then stars fixed byte ranges.
 */
#include "masking.h"

#include "control_bytes.h"

#include <cctype>

namespace qdn::engine {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Ends of a track tail: field and frame delimiters, blanks and control bytes.
bool endsTail(char c) { return static_cast<unsigned char>(c) < 0x20 || c == ' '; }

void maskNumber(std::string& s, size_t start, size_t length) {
    // Stars index 8 up to the fourth-last, but at least through index 11: length 16 stars 8–11
    // (first 8 and last 4 kept), length 19 stars 8–14, length 13 stars 8–11 and keeps only the
    // last digit.
    size_t last = length > 4 ? length - 4 : length;
    if (last < 12) last = 12;
    for (size_t i = 8; i < last && i < length; ++i) s[start + i] = '*';
}

}  // namespace

std::string maskSensitive(std::string_view bytes) {
    std::string s(bytes);
    size_t i = 0;
    while (i < s.size()) {
        if (!isDigit(s[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && isDigit(s[j])) ++j;
        size_t run = j - i;
        if (run >= 13 && run <= 19) maskNumber(s, i, run);
        // A digit run followed by "=" (or "D" after a card-length run) is a track: hide its tail.
        if (j < s.size() && (s[j] == '=' || (s[j] == 'D' && run >= 13 && run <= 19)) && run >= 8) {
            // The separator stays visible; starring stops at a blank or control byte, where the
            // scan resumes.
            size_t k = j + 1;
            while (k < s.size() && !endsTail(s[k])) s[k++] = '*';
            j = k;
        }
        i = j;
    }
    return s;
}

std::string maskCardField(std::string_view field) {
    std::string s(field);
    size_t sep = s.find_first_of("=D");
    size_t numberEnd = sep == std::string::npos ? s.size() : sep;
    if (numberEnd > 8) maskNumber(s, 0, numberEnd);
    if (sep != std::string::npos)
        for (size_t k = sep + 1; k < s.size(); ++k) s[k] = '*';
    return maskSensitive(s);
}

std::string maskFrame(std::string_view frame, bool isRequest) {
    std::string out;
    out.reserve(frame.size());
    size_t field = 0;
    size_t start = 0;
    bool stx = !frame.empty() && frame[0] == STX;
    size_t bodyStart = stx ? 1 : 0;
    out.append(frame.substr(0, bodyStart));
    start = bodyStart;
    // i runs to frame.size() inclusive so a last field without ETX is still flushed; without STX,
    // field counting starts at the first byte.
    for (size_t i = bodyStart; i <= frame.size(); ++i) {
        if (i == frame.size() || frame[i] == FS || frame[i] == ETX) {
            std::string_view part = frame.substr(start, i - start);
            out += (isRequest && field == 4) ? maskCardField(part) : maskSensitive(part);
            if (i < frame.size()) {
                out += frame[i];
                if (frame[i] == ETX) {
                    out.append(frame.substr(i + 1));
                    break;
                }
            }
            ++field;
            start = i + 1;
        }
    }
    return out;
}

std::string maskRequestForLog(std::string_view request, int code) {
    std::string s = maskFrame(request, true);
    size_t from = 0, to = 0;
    // Masking kept the length, so these offsets still fall on the request's own bytes; other codes
    // leave from and to at 0.
    if (code == 2202 || code == 2205) from = 77, to = 91;
    if (code == 2203 || code == 2204) from = 67, to = 81;
    for (size_t i = from; i < to && i < s.size(); ++i) s[i] = '*';
    return s;
}

}  // namespace qdn::engine
