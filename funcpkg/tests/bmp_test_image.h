// Builds one-bit bitmap files for the converter tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moravkit::test {

inline void putLe(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// rows: top row first, '#' a dark pixel (bit 0), anything else light (bit 1).
// Bits past the width and the row padding are 0, as most writers leave them.
inline std::string makeBmp(const std::vector<std::string>& rows, int bitsPerPixel = 1) {
  const int height = static_cast<int>(rows.size());
  const int width = height > 0 ? static_cast<int>(rows[0].size()) : 0;
  const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  std::string file(62, '\0');
  file[0] = 'B';
  file[1] = 'M';
  putLe(file, 10, 62, 4);
  putLe(file, 14, 40, 4);
  putLe(file, 18, static_cast<std::uint32_t>(width), 4);
  putLe(file, 22, static_cast<std::uint32_t>(height), 4);
  putLe(file, 26, 1, 2);
  putLe(file, 28, static_cast<std::uint32_t>(bitsPerPixel), 2);
  putLe(file, 58, 0x00FFFFFF, 4);  // palette: black, white
  for (int y = height - 1; y >= 0; --y) {  // stored bottom row first
    std::string row(stride, '\0');
    for (int x = 0; x < width; ++x)
      if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#')
        row[static_cast<std::size_t>(x / 8)] = static_cast<char>(row[static_cast<std::size_t>(x / 8)] | (0x80 >> (x % 8)));
    file += row;
  }
  putLe(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  return file;
}

}  // namespace moravkit::test
