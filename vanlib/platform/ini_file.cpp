/*
 * Reads and rewrites single values of INI files and wraps them in the throwing Get/Set helpers.
 * Both paths load the whole file as lines with the trailing CR removed. The reader scans for the
 * first matching key inside sections of the wanted name. The writer edits or inserts one line and
 * writes all lines back with CRLF endings through writeFileAtomic. formatText builds the exception
 * texts.
 */
#include "ini_file.h"

#include "config_error.h"
#include "file_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

namespace qdn::platform {

std::string formatText(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    // The first pass only measures; it uses a copy because a va_list consumed by one vsnprintf
    // cannot be reused for the second.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One extra byte for the terminator that vsnprintf writes, trimmed off afterwards; an
        // empty or failing format gives an empty string.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    return out;
}

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> readLines(const std::string& file) {
    std::vector<std::string> lines;
    // A missing or unreadable file gives no lines, which reads as every section being absent.
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Section name of a "[name]" line, or nullopt.
std::optional<std::string> sectionOf(const std::string& line) {
    std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return trim(t.substr(1, t.size() - 2));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readIniValue(const std::string& file, const std::string& section,
                                        const std::string& key) {
    bool inSection = false;
    for (const auto& line : readLines(file)) {
        if (auto s = sectionOf(line)) {
            // Every header sets the flag again, so a section name that appears twice is searched
            // in both places.
            inSection = sameText(*s, section);
            continue;
        }
        if (!inSection) continue;
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        // Key and value are both trimmed: "  Port = 3 " gives key "Port" and value "3".
        if (sameText(trim(t.substr(0, eq)), key)) return trim(t.substr(eq + 1));
    }
    return std::nullopt;
}

bool writeIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) {
    // A CR or LF would split the value into further lines on the next read, so such values are
    // refused.
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    std::vector<std::string> lines = readLines(file);
    bool inSection = false;
    long sectionEnd = -1;
    bool done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (auto s = sectionOf(lines[i])) {
            // Only the first section with the name is edited; the loop stops at the header that
            // follows it.
            if (inSection) break;
            inSection = sameText(*s, section);
            if (inSection) sectionEnd = static_cast<long>(i) + 1;
            continue;
        }
        if (!inSection) continue;
        std::string t = trim(lines[i]);
        size_t eq = t.find('=');
        if (!t.empty() && t[0] != ';' && eq != std::string::npos && sameText(trim(t.substr(0, eq)), key)) {
            lines[i] = key + "=" + value;
            done = true;
        } else if (!t.empty()) {
            // sectionEnd follows the last non-blank line, so a new key lands before trailing blank
            // lines: in "[A]", "x=1", "", "[B]", adding y inserts "y=..." at index 2.
            sectionEnd = static_cast<long>(i) + 1;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            // A blank line separates a newly appended section from any non-blank content before
            // it.
            if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
            lines.push_back("[" + section + "]");
            lines.push_back(key + "=" + value);
        } else {
            lines.insert(lines.begin() + sectionEnd, key + "=" + value);
        }
    }
    std::ostringstream out;
    for (const auto& l : lines) out << l << "\r\n";
    return writeFileAtomic(file, out.str(), 0600);
}

std::string GetIniStr(const std::string& file, const std::string& section, const std::string& key) {
    auto v = readIniValue(file, section, key);
    // An existing but empty value fails just like a missing one.
    if (!v || v->empty())
        throw ConfigNtException(formatText("GetIniStr Exception - GetPrivateProfileString(%s\\%s\\%s)",
                                           file.c_str(), section.c_str(), key.c_str()));
    return *v;
}

int GetIniInt(const std::string& file, const std::string& section, const std::string& key) {
    auto v = readIniValue(file, section, key);
    long n = -1;
    if (v && !v->empty()) {
        char* end = nullptr;
        n = std::strtol(v->c_str(), &end, 10);
        // strtol reads a leading number, so "12abc" gives 12, and text without digits gives 0
        // instead of failing.
        if (end == v->c_str()) n = 0;  // a profile read of a non-number gives 0
    }
    // -1 marks a missing value, so a stored value of -1 also throws.
    if (n == -1)
        throw ConfigNtException(formatText("GetIniInt Exception - GetPrivateProfileInt(%s\\%s\\%s)",
                                           file.c_str(), section.c_str(), key.c_str()));
    return static_cast<int>(n);
}

void SetIniStr(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value) {
    if (!writeIniValue(file, section, key, value))
        throw ConfigNtException(formatText("SetIniStr Exception - SetIniStr(%s\\%s\\%s)", file.c_str(),
                                           section.c_str(), key.c_str()));
}

void SetIniInt(const std::string& file, const std::string& section, const std::string& key, int value) {
    if (!writeIniValue(file, section, key, std::to_string(value)))
        throw ConfigNtException(formatText("SetIniInt Exception - SetIniInt(%s\\%s\\%s)", file.c_str(),
                                           section.c_str(), key.c_str()));
}

}  // namespace qdn::platform
