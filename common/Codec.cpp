/*
 * Provides Base64, hex text, UTF-8 and code page 949 conversion, hex dump lines and printf
 * formatting into std::string. Each decoder gives nullopt on malformed input rather than a partial
 * result. The four code page wrappers go through Convert, which runs iconv over a 1 KiB buffer
 * and, in lossy mode, replaces each unconvertible input character with '?'. Format rests on
 * FormatV, which tries a 512-byte stack buffer before it allocates.
 */
#include "common/Codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace tiklo {
namespace {

// The index of a character is its 6-bit value; B64Value is the inverse and gives -1 for anything
// else, '=' included.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int B64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Closes the iconv descriptor on every return path, including the early nullopt returns.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts with glibc iconv. With lossy set, an input sequence that cannot be
// converted is replaced by '?' and conversion goes on after it.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in, bool lossy) {
  // This failure also returns nullopt in lossy mode, and the lossy wrappers then give an empty
  // string.
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, IconvCloser> cd(raw);
  std::string out;
  out.reserve(in.size() * 2 + 4);
  char* inp = const_cast<char*>(in.data());
  size_t inleft = in.size();
  char buf[1024];
  while (inleft > 0) {
    char* outp = buf;
    size_t outleft = sizeof buf;
    size_t rc = iconv(raw, &inp, &inleft, &outp, &outleft);
    // Output produced before an error is kept before the error is examined.
    out.append(buf, static_cast<size_t>(outp - buf));
    if (rc != static_cast<size_t>(-1)) continue;
    // Buffer full: the input pointers have already advanced, so the next pass carries on into a
    // fresh buffer.
    if (errno == E2BIG) continue;
    if (!lossy) return std::nullopt;
    // EILSEQ or EINVAL: skip one input character (a whole UTF-8 sequence when
    // it looks like one, else one byte) and mark it.
    size_t skip = 1;
    unsigned char lead = static_cast<unsigned char>(*inp);
    if (std::string_view(from) == "UTF-8") {
      // For example, an invalid sequence led by 0xED is skipped as three bytes and replaced by one
      // '?', while a stray continuation byte (0x80-0xBF) is skipped alone.
      if (lead >= 0xF0) skip = 4; else if (lead >= 0xE0) skip = 3; else if (lead >= 0xC0) skip = 2;
    } else if (lead >= 0x81 && lead <= 0xFE && inleft >= 2) {
      // For a non-UTF-8 source, a lead byte 0x81-0xFE with at least one byte after it is skipped
      // as a double-byte pair.
      skip = 2;
    }
    // Clamps at the end of input: a 0xE0 lead with only one byte left skips just that byte.
    if (skip > inleft) skip = inleft;
    inp += skip;
    inleft -= skip;
    out.push_back('?');
  }
  // Flush the shift state (no-op for these encodings, kept for correctness).
  char* outp = buf;
  size_t outleft = sizeof buf;
  // With null input, iconv writes any sequence needed to return to its initial state.
  iconv(raw, nullptr, nullptr, &outp, &outleft);
  out.append(buf, static_cast<size_t>(outp - buf));
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Exact size: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  size_t rest = data.size() - i;
  // One byte left gives two characters and "==", so "M" gives "TQ=="; two bytes left give three
  // characters and '='.
  if (rest == 1) {
    uint32_t v = uint8_t(data[i]) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Only CR and LF are dropped; a space or any other stray character later fails B64Value.
    if (c == '\r' || c == '\n') continue;
    clean += c;
  }
  // Empty input passes this check and decodes to an empty result.
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + k];
      if (c == '=') {
        // Padding only in the last group, only in its last two places.
        if (i + 4 != clean.size() || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
      } else {
        // A data character after '=' is rejected, so "ab=c" fails.
        if (pad) return std::nullopt;
        v[k] = B64Value(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += char((n >> 16) & 0xFF);
    // One '=' keeps two bytes of the group; two keep one.
    if (pad < 2) out += char((n >> 8) & 0xFF);
    if (pad < 1) out += char(n & 0xFF);
  }
  return out;
}

std::string HexUpper(std::string_view data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::optional<std::string> HexDecode(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For example, "a5" gives 10 << 4 | 5 = 0xA5.
    out += char(hi << 4 | lo);
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// ASCII is the same in both encodings: most log lines need no conversion.
std::optional<std::string> Utf8ToCp949(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert("CP949", "UTF-8", utf8, false);
}
std::optional<std::string> Cp949ToUtf8(std::string_view cp949) { return Convert("UTF-8", "CP949", cp949, false); }
std::string Utf8ToCp949Lossy(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert("CP949", "UTF-8", utf8, true).value_or(std::string());
}
// Unlike the other direction there is no ASCII shortcut, so every input goes through iconv.
std::string Cp949ToUtf8Lossy(std::string_view cp949) { return Convert("UTF-8", "CP949", cp949, true).value_or(std::string()); }

std::string HexDumpLine(std::string_view title, std::string_view data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(title);
  // For example, title "RX" with bytes 02 00 gives "RX [2] 02 00".
  out += " [" + std::to_string(data.size()) + "]";
  for (unsigned char c : data) {
    out += ' ';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string FormatV(const char* fmt, va_list args) {
  va_list copy;
  // A va_list can be read only once, so the first pass uses a copy and the second the original.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // vsnprintf returns the full length without the NUL. Below 512 the stack buffer holds it all; a
  // 700-character result instead allocates 701 bytes, formats again and trims the NUL.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = FormatV(fmt, args);
  va_end(args);
  return s;
}

}  // namespace tiklo
