#include "token_replace.h"

#include <gtest/gtest.h>

namespace moravkit {
namespace {

// "가" in code page 949 is B0 A1; "\xB0\x40" is a double-byte character
// whose second byte is "@".
TEST(TokenReplace, ReplacesOnCharacterBoundaries) {
  const struct {
    std::string text, token, replacement, expected;
  } cases[] = {
      {"Hello @NAME@!", "@NAME@", "Kim", "Hello Kim!"},
      {"@A@A@A", "@A", "xyz", "xyzxyzxyz"},
      {"no token here", "@X", "y", "no token here"},
      {"", "@X", "y", ""},
      {"abc", "", "y", "abc"},                       // empty token: unchanged
      {"a@@b", "@", "", "ab"},                       // replacement may be empty
      {"\xB0\x40X@X", "@X", "!", "\xB0\x40X!"},       // "@" inside a character is not a token start
      {"\xB0\xA1@\xB0\xA1", "@", "-", "\xB0\xA1-\xB0\xA1"},
      {"\xB0\xA1\xB0\xA1", "\xA1\xB0", "#", "\xB0\xA1\xB0\xA1"},  // token across characters
      {"end\xB0", "\xB0", "#", "end#"},              // a lone lead byte at the end is one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.token);
    EXPECT_EQ(replaceTokens(c.text, c.token, c.replacement), c.expected);
  }
}

TEST(TokenReplace, DroppedTokensBecomeTrailingNuls) {
  const struct {
    std::string text, token, expected;
  } cases[] = {
      {"A^B^C", "^", std::string("ABC\0\0", 5)},
      {"^^", "^^", std::string("\0", 1)},
      {"plain", "^", "plain"},
      {"\xB0^x^", "^", std::string("\xB0^x\0", 4)},   // "\xB0^" is one character
      {"", "^", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dropTokensAppendNul(c.text, c.token), c.expected) << c.text;
}

}  // namespace
}  // namespace moravkit
