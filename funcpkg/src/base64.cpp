/*
 * Encodes bytes as standard Base64 and decodes it strictly. Decoding rejects any length that is
 * not a multiple of 4, any character outside the alphabet and any '=' outside the last group's
 * padding positions. base64DecodedLength computes a size from the length and trailing '=' alone,
 * without looking at the other characters.
 */
#include "base64.h"

#include <array>

namespace moravkit {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte maps to -1 except the 64 alphabet characters, so '=' and whitespace count as invalid
// digits.
constexpr std::array<std::int8_t, 256> makeReverse() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kReverse = makeReverse();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  // One or two leftover bytes give two or three characters plus '=' padding. For example, "Ma" (4D
  // 61) packs to 0x4D6100, yielding T W E and then "=", so "TWE=".
  if (rest == 1) {
    const std::uint32_t v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The padding count is only read here. The loop below enforces it, and an empty text gives an
  // empty vector.
  if (!text.empty() && text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = (i + 4 == text.size());
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int digit;
      if (c == '=') {
        // '=' is accepted only in the last group at the padding positions. "A=B=" fails because
        // its last-but-one character is not '=', so padding is 1 and the '=' at k = 1 falls
        // outside it.
        if (!last || k < 4 - padding) return std::nullopt;
        digit = 0;
      } else {
        digit = kReverse[static_cast<unsigned char>(c)];
        if (digit < 0 || (last && k >= 4 - padding)) return std::nullopt;
      }
      v = (v << 6) | static_cast<std::uint32_t>(digit);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    // In the last group, padding 2 keeps one byte and padding 1 keeps two.
    if (!last || padding < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (!last || padding < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// For example, "TWE=" gives 4 / 4 * 3 - 1 = 2. Characters are not checked, so this can differ from
// what base64Decode accepts.
int base64DecodedLength(std::string_view text) {
  if (text.size() % 4 != 0) return -1;
  int length = static_cast<int>(text.size() / 4 * 3);
  if (!text.empty() && text.back() == '=') {
    --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --length;
  }
  return length;
}

}  // namespace moravkit
