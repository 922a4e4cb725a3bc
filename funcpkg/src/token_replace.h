// Token replacement in 8-bit text that keeps double-byte characters whole.
#pragma once

#include <string>
#include <string_view>

namespace moravkit {

// Lead byte of a double-byte character in code page 949.
constexpr bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Every occurrence of token that starts on a character boundary becomes
// replacement. An empty token leaves the text unchanged.
std::string replaceTokens(std::string_view text, std::string_view token, std::string_view replacement);

// Every occurrence of token is dropped and one NUL byte per dropped token is
// appended at the end.
std::string dropTokensAppendNul(std::string_view text, std::string_view token);

}  // namespace moravkit
