// The display layouts in code page 949 and the amount screen frame.
#include <gtest/gtest.h>

#include "agent/dongle/DongleFrame.h"
#include "agent/dongle/SignImage.h"

using namespace tiklo::dongle;

namespace {
// Reads two hex digits at a time, so an odd trailing digit is dropped and an empty string gives no
// bytes.
Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}
// Zero-fills to 16 bytes, the fixed width of one display line, so a short line and its padding
// compare as one value.
Bytes Padded(const std::string& hex) {
  Bytes b = Hex(hex);
  b.resize(16, 0);
  return b;
}
}  // namespace

TEST(SignImage, AmountScreenFrameIsSeventySevenBytesOfCodePage949) {
  AmountScreen s = AmountDisplay(true, "1500");
  auto data = FourLineLayout(s.line1, s.line2, s.line3, s.line4);
  ASSERT_TRUE(data.has_value());
  // 71 = 2 leading bytes + 4 lines × (16 bytes + one 0x1C separator) + the closing '0'.
  ASSERT_EQ(data->size(), 71u);
  Bytes expected{0x01, 0x01};
  for (const char* line : {"20202020b0e1c1a6b1ddbed7",            // "    결제금액"
                           "20202020312c353030bff8",              // "    1,500원"
                           "c4abb5e520b6c7b4c220c8deb4ebc6f9",    // "카드 또는 휴대폰"
                           "c5cdc4a1c7d820c1d6bcbcbfe42e"}) {     // "터치해 주세요."
    Bytes l = Padded(line);
    expected.insert(expected.end(), l.begin(), l.end());
    expected.push_back(0x1C);
  }
  expected.push_back('0');
  EXPECT_EQ(*data, expected);
  // The frame adds 6 bytes to the 71 data bytes: frame[1..2] hold the length 73 high byte first,
  // which counts the command byte, the 71 data bytes and the 0x03 at index 75. The last byte must
  // equal Lrc(frame, 1, 76).
  Bytes frame = BuildCommandFrame(0xE6, *data);
  ASSERT_EQ(frame.size(), 77u);
  EXPECT_EQ(frame[1], 0x00);
  EXPECT_EQ(frame[2], 73);
  EXPECT_EQ(frame[3], 0xE6);
  EXPECT_EQ(frame[75], 0x03);
  EXPECT_EQ(frame[76], Lrc(frame.data(), 1, 76));
}

TEST(SignImage, CancelScreenAndTwoLineLayout) {
  EXPECT_EQ(AmountDisplay(false, "0").line1, "    취소금액");
  auto two = TwoLineLayout("A", "B");
  ASSERT_TRUE(two.has_value());
  // 39 = 2 leading bytes + (0x1C + 16-byte line) × 2 + the closing 0x1C, 0x1C, '0'. Here the
  // separator comes before each line, so 'A' sits at index 3 and 'B' at index 20.
  ASSERT_EQ(two->size(), 39u);
  EXPECT_EQ((*two)[2], 0x1C);
  EXPECT_EQ((*two)[3], 'A');
  EXPECT_EQ((*two)[19], 0x1C);
  EXPECT_EQ((*two)[20], 'B');
  EXPECT_EQ((Bytes(two->end() - 3, two->end())), (Bytes{0x1C, 0x1C, '0'}));
}

TEST(SignImage, LinesAreCutToSixteenBytesWithoutSplittingASyllable) {
  struct Case {
    const char* text;
    std::string expectedHex;
  };
  // In the second case 'A' takes 1 byte and seven two-byte syllables take 14. The eighth syllable
  // needs 2 of the 1 byte left, so it is dropped. The 18-character case is cut to 16 bytes, and
  // the empty text becomes 16 zero bytes.
  const Case cases[] = {
      // eight extension syllables fill the line; the ninth is dropped whole
      {"똠뷁똠뷁똠뷁똠뷁똠", "8c6394ee8c6394ee8c6394ee8c6394ee"},
      // one byte left over: the syllable that would not fit is dropped, 0 pads
      {"A똠뷁똠뷁똠뷁똠뷁", "418c6394ee8c6394ee8c6394ee8c63"},
      {"0123456789ABCDEFGH", "30313233343536373839414243444546"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto line = DisplayLine(c.text);
    ASSERT_TRUE(line.has_value()) << c.text;
    EXPECT_EQ(*line, Padded(c.expectedHex)) << c.text;
  }
}

// Blanks are floor((16 − bytes) / 2), with the won sign counted as 2 bytes. "1,500" plus the sign
// is 7 bytes, giving 4 blanks. "0" is 3 bytes, giving 6. "1,000,000" is 11 bytes, giving 2. The
// 12-digit amount is 17 bytes, which is over 16, so it gets no blanks.
TEST(SignImage, AmountLineGroupsThousandsAndCentres) {
  const std::pair<const char*, const char*> cases[] = {
      {"1500", "    1,500원"},
      {"0", "      0원"},
      {"1000000", "  1,000,000원"},
      {"123456789012", "123,456,789,012원"},  // 17 bytes: no blanks
  };
  for (const auto& [amount, line] : cases) EXPECT_EQ(AmountLine(amount), line) << amount;
}
