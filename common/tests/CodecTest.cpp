/*
 * Unit tests for the Codec helpers: Base64 and hex in both directions, strict and lossy code page
 * 949 conversion, hex dump lines and Format's growing buffer.
 */
#include <gtest/gtest.h>

#include "common/Codec.h"

using namespace tiklo;

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // The last case holds a NUL byte, so its string is built with an explicit length of 3.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, b64] : cases) {
    EXPECT_EQ(Base64Encode(plain), b64);
    EXPECT_EQ(Base64Decode(b64), plain) << b64;
  }
}

TEST(Base64, RejectsMalformedText) {
  // Refused inputs: a wrong length, too much padding, data after padding, a character outside the
  // alphabet, and padding at the start.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
  // CR LF inside the text is skipped rather than refused.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
}

TEST(Hex, UpperCaseAndBack) {
  EXPECT_EQ(HexUpper(std::string("\x02\x00\xab\xff", 4)), "0200ABFF");
  EXPECT_EQ(HexDecode("0200abFF"), std::string("\x02\x00\xab\xff", 4));
  EXPECT_FALSE(HexDecode("ABC"));
  EXPECT_FALSE(HexDecode("GG"));
}

TEST(Cp949, ConvertsTheExtendedSyllables) {
  // 똠 and 뷁 exist only in the extended set; plain EUC-KR loses them.
  const std::string utf8 = "똠뷁 결제 OK";
  auto cp = Utf8ToCp949(utf8);
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->substr(0, 4), "\x8C\x63\x94\xEE");
  // Four Hangul syllables take two bytes each, and the two spaces plus "OK" take one each, so 12
  // bytes in all.
  EXPECT_EQ(cp->size(), 2u * 4 + 4);
  EXPECT_EQ(Cp949ToUtf8(*cp), utf8);
}

TEST(Cp949, FailedConversionIsReportedNotHalfDone) {
  // The strict forms return no value rather than partial output; the lossy forms replace each bad
  // character or byte with "?".
  EXPECT_FALSE(Utf8ToCp949("abc\xff"));          // not UTF-8
  EXPECT_FALSE(Utf8ToCp949("한글 😀"));           // no code page 949 form
  EXPECT_FALSE(Cp949ToUtf8(std::string("\xb0", 1)));  // lead byte without its trail
  EXPECT_EQ(Utf8ToCp949Lossy("a😀b"), "a?b");
  EXPECT_EQ(Cp949ToUtf8Lossy("a\xff" "b"), "a?b");
}

TEST(HexDump, FormatsTitleLengthAndBytes) {
  EXPECT_EQ(HexDumpLine("[SEND]", std::string("\x02\x00\x03", 3)), "[SEND] [3] 02 00 03");
}

TEST(Format, GrowsPastTheSmallBuffer) {
  std::string big(2000, 'x');
  // 2000 characters plus the two brackets must come back whole, not cut at an internal buffer
  // size.
  EXPECT_EQ(Format("[%s]", big.c_str()).size(), 2002u);
}
