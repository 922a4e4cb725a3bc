/*
 * Converts between code page 949 and UTF-8 with a new iconv descriptor on each call, growing the
 * output buffer until all input is used. No result comes back if the converter can't be opened or
 * the input holds an invalid or incomplete sequence.
 */
#include "cp949.h"

#include <iconv.h>

#include <cerrno>

namespace moravkit {
namespace {

std::optional<std::string> convert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // The first buffer is twice the input plus 8 bytes. An empty input never enters the loop and
  // returns an empty string.
  std::string out(text.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  bool ok = true;
  while (inLeft > 0) {
    if (::iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        const std::size_t used = out.size() - outLeft;
        // Resizing may move the buffer, so dst is rebuilt from the count already written.
        out.resize(out.size() * 2);
        dst = out.data() + used;
        outLeft = out.size() - used;
        continue;
      }
      ok = false;  // invalid or incomplete sequence
      break;
    }
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::optional<std::string> cp949ToUtf8(std::string_view text) { return convert("UTF-8", "CP949", text); }

std::optional<std::string> utf8ToCp949(std::string_view text) { return convert("CP949", "UTF-8", text); }

}  // namespace moravkit
