/*
 * Wraps iconv for both directions between UTF-8 and CP949. The lenient forms substitute a marker
 * for bad input, while the strict forms return nullopt. All four go through one convert routine,
 * which opens a fresh conversion descriptor on each call.
 */
#include "cp949.h"

#include <cerrno>
#include <iconv.h>

namespace qdn::platform {
namespace {

// Runs one conversion; on an invalid sequence either fails or writes `replacement`.
std::optional<std::string> convert(const char* to, const char* from, const std::string& in,
                                   const char* replacement) {
    iconv_t cd = iconv_open(to, from);
    // If the conversion cannot be opened, lenient callers get an empty string.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[512];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the 512-byte chunk filled; its bytes were already appended, so the
            // loop goes on.
            if (errno == E2BIG) continue;
            if (!replacement) { ok = false; break; }
            out += replacement;
            // Skip one byte of the bad or incomplete sequence and go on.
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

std::string toCp949(const std::string& utf8) {
    // The lenient forms turn any failure into an empty string.
    return convert("CP949", "UTF-8", utf8, "?").value_or(std::string());
}
std::string fromCp949(const std::string& cp949) {
    return convert("UTF-8", "CP949", cp949, "\xEF\xBF\xBD").value_or(std::string());
}
std::optional<std::string> toCp949Strict(const std::string& utf8) {
    return convert("CP949", "UTF-8", utf8, nullptr);
}
std::optional<std::string> fromCp949Strict(const std::string& cp949) {
    return convert("UTF-8", "CP949", cp949, nullptr);
}

}  // namespace qdn::platform
