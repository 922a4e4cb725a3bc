/*
 * Scans 8-bit text for a token, stepping over code page 949 double-byte characters as units, so a
 * token matches only where a character starts. scanTokens does the walk for both public functions
 * and reports text runs and token hits through two callbacks. replaceTokens puts the replacement
 * in for each hit. dropTokensAppendNul removes each hit and pads the end with one NUL per hit,
 * which keeps the length unchanged for a one-byte token.
 */
#include "token_replace.h"

namespace moravkit {
namespace {

// Calls emit for each piece: text between tokens, and once per token found.
template <class OnText, class OnToken>
void scanTokens(std::string_view text, std::string_view token, OnText onText, OnToken onToken) {
  std::size_t i = 0;
  std::size_t runStart = 0;
  while (i < text.size()) {
    // An empty token never matches, so the whole text comes out as one run.
    if (!token.empty() && text.substr(i, token.size()) == token) {
      onText(text.substr(runStart, i - runStart));
      onToken();
      i += token.size();
      runStart = i;
      continue;
    }
    // A lead byte also skips the byte after it. In "\xB0A" with token "A", the A is a trail byte
    // and is not matched. A lead byte that is the last byte is stepped over alone.
    const bool pair = isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    i += pair ? 2 : 1;
  }
  // The run after the last token is always reported, even when it is empty.
  onText(text.substr(runStart));
}

}  // namespace

std::string replaceTokens(std::string_view text, std::string_view token, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  scanTokens(
      text, token, [&](std::string_view piece) { out.append(piece); },
      [&] { out.append(replacement); });
  return out;
}

std::string dropTokensAppendNul(std::string_view text, std::string_view token) {
  std::string out;
  std::size_t dropped = 0;
  scanTokens(
      text, token, [&](std::string_view piece) { out.append(piece); }, [&] { ++dropped; });
  out.append(dropped, '\0');
  return out;
}

}  // namespace moravkit
