/*
 * Tests the Base64 codec: the standard examples both ways, round trips for every length from 0 to
 * 299, refusal of malformed text, and the decoded-length rule used to check 16-byte keys.
 */
#include "base64.h"

#include <gtest/gtest.h>

namespace moravkit {
namespace {

struct Pair {
  const char* plain;
  const char* text;
};

// RFC 4648 examples.
constexpr Pair kPairs[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardExamples) {
  for (const auto& p : kPairs) {
    SCOPED_TRACE(p.plain);
    EXPECT_EQ(base64Encode(bytesOf(p.plain)), p.text);
    const auto decoded = base64Decode(p.text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, bytesOf(p.plain));
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 300; ++i) {
    // The check comes before the append, so the first pass covers the empty input and the last
    // covers 299 bytes.
    const auto decoded = base64Decode(base64Encode(data));
    ASSERT_TRUE(decoded.has_value()) << "length " << i;
    EXPECT_EQ(*decoded, data);
    // Because 7 is odd, the bytes i*7+3 mod 256 take all 256 values over the first 256 lengths.
    data.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  }
  // 0xFB 0xFF encodes to "+/8=", so the standard alphabet with + and / is required.
  EXPECT_NE(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF}).find_first_of("+/"), std::string::npos);
}

TEST(Base64, RejectsMalformedText) {
  // The cases cover short or misplaced padding, padding in the middle, characters outside the
  // alphabet, surrounding whitespace, and a byte above 0x7F.
  for (const char* bad : {"Zg=", "Zg=A", "Z===", "====", "Zm9v!A==", "=Zm9", "Zg==Zm9v", "Zm9v\n", " Zm9v",
                          "Zm 9", "Zm9vYg=\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad).has_value());
  }
}

// The length comes from the text length and the trailing '=' signs. Of 24 characters, two '=' give
// 16, one gives 17 and none gives 18. A length that is not a multiple of 4 gives -1.
TEST(Base64, KeyLengthRuleCountsTrailingPadding) {
  const struct {
    const char* text;
    int length;
  } cases[] = {{"", 0},
               {"AAAAAAAAAAAAAAAAAAAAAA==", 16},
               {"AAAAAAAAAAAAAAAAAAAAAAA=", 17},
               {"AAAAAAAAAAAAAAAAAAAAAAAA", 18},
               {"AAAAAAAAAAAAAAAAAAAAAA=", -1},   // 23 characters
               {"AAAAAAAAAAAAAAAAAAAAAAA", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64DecodedLength(c.text), c.length);
  }
}

}  // namespace
}  // namespace moravkit
