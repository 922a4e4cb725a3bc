// One-bit bitmap file to a printer download image ("GS *" x y d1...dk).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace moravkit {

inline constexpr int kBmpOpenFailed = -1;
inline constexpr int kBmpReadError = -2;      // read failed, or the file is shorter than its rows
inline constexpr int kBmpNotOneBit = -3;      // not "BM", not 1 bit per pixel, or unusable size
inline constexpr int kBmpOutOfMemory = -8;
inline constexpr int kBmpBadMode = -9;

inline constexpr std::size_t kBmpHeaderBytes = 38;
inline constexpr int kMaxBmpSide = 255 * 8;   // x and y of "GS *" are single bytes

struct BmpLayout {
  int width = 0;
  int height = 0;
  std::size_t rowStride = 0;  // stored row length, padded to 4 bytes
  int bytesPerRow = 0;        // n = (width + 7) / 8
  int bands = 0;              // c = (height + 7) / 8
  std::size_t pixelBytes() const { return rowStride * static_cast<std::size_t>(height); }
  std::size_t imageBytes() const { return 4 + static_cast<std::size_t>(bytesPerRow) * 8 * bands; }
};

// Checks the first 38 bytes and the file size. Rows are taken from the end
// of the file and must fit after the header.
std::variant<BmpLayout, int> parseBmpHeader(std::span<const std::uint8_t> header, std::uint64_t fileSize);

// The full image for rows stored bottom row first (the last stored row is the
// top row). A dot is printed where the bitmap bit is 0; the padding bits past
// the width are not printed.
std::vector<std::uint8_t> renderPrinterImage(const BmpLayout& layout, std::span<const std::uint8_t> rows);

// Mode 1 conversion of a file into out. Writes at most capacity bytes and a
// NUL after the last byte when there is room for it. Returns the bytes
// written or one of the codes above.
int bmpFileToPrinterImage(const std::string& path, std::uint8_t* out, int capacity);

}  // namespace moravkit
