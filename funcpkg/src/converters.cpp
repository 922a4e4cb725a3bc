/*
 * Rewrites a text into a new string one byte at a time and leaves the input untouched: hexEscapes
 * turns "$$" plus two hex digits into one byte, and replaceNuls puts a replacement text in place
 * of each NUL.
 */
#include "converters.h"

namespace moravkit {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string hexEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '$' || i + 1 >= s.size() || s[i + 1] != '$') {
      out += s[i++];
      continue;
    }
    const std::size_t after = i + 2;  // first character after "$$"
    if (after == s.size()) break;      // "$$" at the end
    if (s[after] == '$') {            // "$$$": the first "$" is plain text
      out += '$';
      ++i;
      continue;
    }
    if (after + 1 >= s.size()) {      // one character left: not an escape
      out.append(s.substr(i));
      break;
    }
    // "$$1B" gives byte 0x1B. Lowercase digits count as 0, so "$$1b" gives 0x10.
    out += static_cast<char>(hexDigit(s[after]) * 16 + hexDigit(s[after + 1]));
    i = after + 2;
  }
  return out;
}

// The length is given explicitly, so a NUL inside source is part of the input instead of ending
// it. An empty replacement simply removes each NUL.
std::string replaceNuls(std::span<const char> source, std::string_view replacement) {
  std::string out;
  out.reserve(source.size());
  for (const char c : source) {
    if (c == '\0')
      out.append(replacement);
    else
      out += c;
  }
  return out;
}

}  // namespace moravkit
