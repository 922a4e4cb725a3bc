/*
 * Turns a one-bit BMP file into a "GS *" printer image. bmpFileToPrinterImage opens the file,
 * requires a regular file and reads the 38-byte header. parseBmpHeader turns that header into a
 * BmpLayout or an error code. The pixel rows are then read from the end of the file and
 * renderPrinterImage rebuilds them as column bytes. The result is copied into the caller's buffer
 * up to its capacity.
 */
#include "bmp_blob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace moravkit {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Loops pread until length bytes have arrived and retries on EINTR. End of file or any other error
// returns false, so a short file never yields partial data.
bool readAt(int fd, std::uint8_t* buffer, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::variant<BmpLayout, int> parseBmpHeader(std::span<const std::uint8_t> header, std::uint64_t fileSize) {
  if (header.size() < kBmpHeaderBytes || fileSize < kBmpHeaderBytes) return kBmpReadError;
  if (header[0] != 'B' || header[1] != 'M') return kBmpNotOneBit;
  // Offset 28 is the bits-per-pixel field of the info header, and offsets 18 and 22 hold width and
  // height.
  if (le16(header, 28) != 1) return kBmpNotOneBit;

  const auto width = static_cast<std::int32_t>(le32(header, 18));
  const auto height = static_cast<std::int32_t>(le32(header, 22));
  // Width and height are read as signed values, so a negative height (rows stored top-down) is
  // rejected along with zero and anything above 2040.
  if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) return kBmpNotOneBit;

  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  // For example, width 100 gives rowStride (131) / 32 * 4 = 16, bytesPerRow 13, and height 20
  // gives 3 bands.
  layout.rowStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  layout.bytesPerRow = (width + 7) / 8;
  layout.bands = (height + 7) / 8;
  // The rows (16 * 20 = 320 bytes in that example) must fit after the header. The subtraction
  // cannot wrap because fileSize is at least the header size here.
  if (layout.pixelBytes() > fileSize - kBmpHeaderBytes) return kBmpReadError;
  return layout;
}

std::vector<std::uint8_t> renderPrinterImage(const BmpLayout& layout, std::span<const std::uint8_t> rows) {
  std::vector<std::uint8_t> image;
  image.reserve(layout.imageBytes());
  image.push_back(0x1D);
  image.push_back(0x2A);
  image.push_back(static_cast<std::uint8_t>(layout.bytesPerRow));
  image.push_back(static_cast<std::uint8_t>(layout.bands));

  const auto dotAt = [&](int x, int y) -> bool {
    if (x >= layout.width || y >= layout.height) return false;
    // Stored rows run bottom row first, so screen row y sits at stored row height - 1 - y.
    // Coordinates past the width or height return false, which leaves padding columns and the last
    // band's extra rows blank.
    const std::size_t stored = static_cast<std::size_t>(layout.height - 1 - y) * layout.rowStride;
    const std::uint8_t byte = rows[stored + static_cast<std::size_t>(x / 8)];
    return (byte & (0x80 >> (x % 8))) == 0;
  };

  // Output is column-major: for each of bytesPerRow * 8 columns, one byte per band, with the
  // band's top row in bit 7. The example gives 4 + 13 * 8 * 3 = 316 bytes.
  for (int x = 0; x < layout.bytesPerRow * 8; ++x) {
    for (int band = 0; band < layout.bands; ++band) {
      std::uint8_t column = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (dotAt(x, band * 8 + bit)) column |= static_cast<std::uint8_t>(0x80 >> bit);
      image.push_back(column);
    }
  }
  return image;
}

int bmpFileToPrinterImage(const std::string& path, std::uint8_t* out, int capacity) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kBmpOpenFailed;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kBmpReadError;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);

  std::uint8_t header[kBmpHeaderBytes];
  if (fileSize < kBmpHeaderBytes || !readAt(fd, header, sizeof header, 0)) return kBmpReadError;
  const auto parsed = parseBmpHeader(header, fileSize);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const BmpLayout& layout = std::get<BmpLayout>(parsed);

  try {
    std::vector<std::uint8_t> rows(layout.pixelBytes());
    // Rows are taken from the last pixelBytes of the file, whatever pixel offset the header
    // states.
    if (!readAt(fd, rows.data(), rows.size(), static_cast<off_t>(fileSize - rows.size()))) return kBmpReadError;
    const auto image = renderPrinterImage(layout, rows);
    // A null out or a capacity of zero or less leaves no room, so 0 is returned. A larger image is
    // cut to capacity without an error, and the NUL is added only when a byte of room is left.
    const std::size_t room = (out != nullptr && capacity > 0) ? static_cast<std::size_t>(capacity) : 0;
    const std::size_t written = std::min(room, image.size());
    if (written > 0) std::memcpy(out, image.data(), written);
    if (written < room) out[written] = 0;
    return static_cast<int>(written);
  } catch (const std::bad_alloc&) {
    return kBmpOutOfMemory;
  }
}

}  // namespace moravkit
