/*
 * Tests the conversion of one-bit bitmap files into a printer image: four header bytes followed by
 * dot columns. Images are built with makeBmp and written to a temporary folder. Each is converted
 * into a buffer one byte larger than the capacity, pre-filled with 0xEE, so any write past the
 * capacity shows up. The error cases patch single header fields to reach each error code.
 */
#include "bmp_blob.h"

#include "bmp_test_image.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace moravkit {
namespace {

using test::makeBmp;
using test::TempDir;
using test::writeFile;

std::vector<std::uint8_t> convert(const std::string& path, int capacity, int* result) {
  // The extra byte is the guard: it must still read 0xEE after any conversion that respects the
  // capacity.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity) + 1, 0xEE);  // one guard byte
  *result = bmpFileToPrinterImage(path, out.data(), capacity);
  return out;
}

TEST(BmpBlob, CheckerboardGivesColumnsTopDotFirst) {
  TempDir dir;
  writeFile(dir.file("a.bmp"), makeBmp({"#.", ".#"}));
  int n = 0;
  const auto out = convert(dir.file("a.bmp"), 64, &n);
  ASSERT_EQ(n, 12);
  // For the 2x2 image both size bytes are 1, followed by 8 columns of one band. Column 0 holds its
  // top dot (0x80), column 1 its second dot (0x40), and the six padding columns are blank.
  const std::vector<std::uint8_t> expected{0x1D, 0x2A, 1, 1, 0x80, 0x40, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 12), expected);
  // A capacity of 64 leaves room after the 12 bytes, so a NUL follows them.
  EXPECT_EQ(out[12], 0);  // NUL after the last byte
}

TEST(BmpBlob, BandsAndColumnsCoverTheWholeImage) {
  // 10 x 10: n = 2 bytes per row (16 dot columns), c = 2 bands.
  std::vector<std::string> rows(10, std::string(10, '.'));
  rows[0][0] = '#';  // top-left
  rows[8][0] = '#';  // first row of the second band
  rows[9][9] = '#';  // bottom-right
  TempDir dir;
  writeFile(dir.file("b.bmp"), makeBmp(rows));
  int n = 0;
  // A capacity of 4 + 16 * 2 = 36 is exactly the image size.
  const auto out = convert(dir.file("b.bmp"), 4 + 16 * 2, &n);
  ASSERT_EQ(n, 36);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 2);
  // The bands of each dot column are stored together, so column x of band b sits at 4 + x * 2 + b.
  auto column = [&](int x, int band) { return out[4 + static_cast<std::size_t>(x * 2 + band)]; };
  EXPECT_EQ(column(0, 0), 0x80);
  // Row 8 is the first row of the second band, so its dot is that band's top bit, 0x80.
  EXPECT_EQ(column(0, 1), 0x80);
  // Row 9 is the second row of that band, giving 0x40.
  EXPECT_EQ(column(9, 1), 0x40);
  for (int x = 10; x < 16; ++x)  // padding bits past the width print nothing
    for (int band = 0; band < 2; ++band) EXPECT_EQ(column(x, band), 0) << x;
  EXPECT_EQ(out[36], 0xEE);  // full capacity: no NUL beyond it
}

TEST(BmpBlob, OutputIsCutAtTheCapacity) {
  TempDir dir;
  writeFile(dir.file("c.bmp"), makeBmp({"########", "########"}));
  // The capacities fall below, at and above the 12-byte image. The count is min(capacity, 12), and
  // the guard byte at the capacity stays untouched.
  for (int capacity : {0, 1, 4, 11, 12, 13}) {
    int n = 0;
    const auto out = convert(dir.file("c.bmp"), capacity, &n);
    EXPECT_EQ(n, std::min(capacity, 12)) << capacity;
    EXPECT_EQ(out[static_cast<std::size_t>(capacity)], 0xEE) << "wrote past the capacity " << capacity;
    if (capacity > 12) {
      EXPECT_EQ(out[12], 0);
    }
  }
  // A null buffer with zero capacity is accepted and gives 0.
  EXPECT_EQ(bmpFileToPrinterImage(dir.file("c.bmp"), nullptr, 0), 0);
}

TEST(BmpBlob, MalformedFilesGiveErrorCodes) {
  const std::string good = makeBmp({"#.#.", ".#.#", "####"});
  auto patched = [&](std::size_t at, std::uint32_t v, int bytes) {
    std::string s = good;
    test::putLe(s, at, v, bytes);
    return s;
  };
  // Offsets 18 and 22 are the width and height fields that makeBmp writes. A height of 2000 rows
  // needs more data than the file holds, and 45 bytes cut the pixel rows short.
  const struct {
    const char* name;
    std::string content;
    int code;
  } cases[] = {
      {"not-bm", "XY" + good.substr(2), kBmpNotOneBit},
      {"eight-bit", makeBmp({"#."}, 8), kBmpNotOneBit},
      {"zero-width", patched(18, 0, 4), kBmpNotOneBit},
      {"negative-height", patched(22, static_cast<std::uint32_t>(-3), 4), kBmpNotOneBit},
      {"huge-width", patched(18, 0x7FFFFFFF, 4), kBmpNotOneBit},
      {"too-wide-for-command", patched(18, 2041, 4), kBmpNotOneBit},
      {"rows-beyond-file", patched(22, 2000, 4), kBmpReadError},
      {"truncated-rows", good.substr(0, 45), kBmpReadError},
      {"short-header", good.substr(0, 20), kBmpReadError},
      {"empty", "", kBmpReadError},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file(c.name), c.content);
    int n = 0;
    convert(dir.file(c.name), 256, &n);
    EXPECT_EQ(n, c.code);
  }
  int n = 0;
  convert(dir.file("missing.bmp"), 16, &n);
  EXPECT_EQ(n, kBmpOpenFailed);
  // A folder path is expected to report a read error, not an open failure.
  convert(dir.path().string(), 16, &n);  // a folder
  EXPECT_EQ(n, kBmpReadError);
}

TEST(BmpBlob, HeaderLayout) {
  const std::string file = makeBmp(std::vector<std::string>(17, std::string(33, '.')));
  // Only the first 38 bytes are passed as header bytes, with the full file size as the second
  // argument.
  const auto parsed = parseBmpHeader({reinterpret_cast<const std::uint8_t*>(file.data()), 38}, file.size());
  ASSERT_TRUE(std::holds_alternative<BmpLayout>(parsed));
  const auto& l = std::get<BmpLayout>(parsed);
  EXPECT_EQ(l.width, 33);
  EXPECT_EQ(l.height, 17);
  // 33 pixels need 5 bytes, padded to a multiple of 4 for a stride of 8. 17 rows make 3 bands of 8
  // rows, so the image is 4 + 5 * 8 * 3 = 124 bytes.
  EXPECT_EQ(l.rowStride, 8u);
  EXPECT_EQ(l.bytesPerRow, 5);
  EXPECT_EQ(l.bands, 3);
  EXPECT_EQ(l.imageBytes(), 4u + 5 * 8 * 3);
}

}  // namespace
}  // namespace moravkit
