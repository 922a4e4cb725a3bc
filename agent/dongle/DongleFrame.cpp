/*
 * Builds reader command frames and checks answer frames against the layout in the header.
 * ReaderFrame gives bounds-checked reads that return nullopt instead of reading past the bytes.
 */
#include "agent/dongle/DongleFrame.h"

#include <cstdio>

namespace tiklo::dongle {

std::uint8_t Lrc(const std::uint8_t* data, std::size_t from, std::size_t to) {
  std::uint8_t lrc = 0;
  for (std::size_t i = from; i < to; ++i) lrc ^= data[i];
  return lrc;
}

Bytes BuildCommandFrame(std::uint8_t command, const std::uint8_t* data, std::size_t size, bool withSub,
                        std::uint8_t sub) {
  // A null data pointer sends no data, whatever size says.
  if (!data) size = 0;
  // Counts command, optional sub-command, data and ETX. Example: MCU_RESET with no data gives 02
  // 00 02 D0 03 D1, the LRC being 00^02^D0^03.
  std::size_t length = size + (withSub ? 3 : 2);
  Bytes f;
  // Leaves room for STX, the two length bytes and LRC beside the counted bytes.
  f.reserve(length + 4);
  f.push_back(kStx);
  f.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
  f.push_back(static_cast<std::uint8_t>(length & 0xFF));
  f.push_back(command);
  if (withSub) f.push_back(sub);
  if (size) f.insert(f.end(), data, data + size);
  f.push_back(kEtx);
  f.push_back(Lrc(f.data(), 1, f.size()));
  return f;
}

std::size_t ReaderFrame::LengthField() const {
  if (bytes_.size() < 3) return 0;
  return (static_cast<std::size_t>(bytes_[1]) << 8) | bytes_[2];
}

// Empty when the frame is too short to reach offset 5 before its last two bytes.
Bytes ReaderFrame::Payload() const { return SliceToEnd(5, 2, true).value_or(Bytes{}); }

std::optional<std::uint8_t> ReaderFrame::At(std::size_t offset) const {
  if (offset >= bytes_.size()) return std::nullopt;
  return bytes_[offset];
}

std::optional<Bytes> ReaderFrame::Slice(std::size_t from, std::size_t to) const {
  if (from > to || to > bytes_.size()) return std::nullopt;
  return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(from), bytes_.begin() + static_cast<std::ptrdiff_t>(to));
}

std::optional<Bytes> ReaderFrame::SliceToEnd(std::size_t from, std::size_t fromEnd, bool allowEmpty) const {
  if (fromEnd > bytes_.size()) return std::nullopt;
  std::size_t to = bytes_.size() - fromEnd;
  // Example: with 10 bytes, from 5 and fromEnd 2 give bytes 5 to 7.
  if (from > to || (from == to && !allowEmpty)) return std::nullopt;
  return Slice(from, to);
}

int CheckAnswerFrame(const std::uint8_t* bytes, std::size_t length, LrcPair* lrc) {
  if (!bytes || length <= 3 || bytes[0] != kStx) return kFrameInvalid;
  std::size_t declared = (static_cast<std::size_t>(bytes[1]) << 8) | bytes[2];
  // Command, status and ETX at least; the declared length must be the real one.
  if (declared < 3 || declared + 4 != length || bytes[length - 2] != kEtx) return kFrameInvalid;
  // Example: declared 3 (command, status, ETX) requires 7 bytes. The LRC covers offsets 1 through
  // length-2, ETX included.
  std::uint8_t computed = Lrc(bytes, 1, length - 1);
  // lrc is written only for frames that passed the structural checks.
  if (lrc) *lrc = {computed, bytes[length - 1]};
  return computed == bytes[length - 1] ? kFrameValid : kFrameLrcError;
}

std::string DongleHexDump(const std::uint8_t* bytes, std::size_t length) {
  std::string out;
  out.reserve(length * 3 + length / 16 + 2);
  char cell[4];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
    out += cell;
    std::size_t n = i + 1;
    if (n == length) break;
    // Tested before the 16 check so the 32nd byte gets a line break and no TAB.
    if (n % 32 == 0) out += "\r\n";
    else if (n % 16 == 0) out += '\t';
  }
  return out;
}

}  // namespace tiklo::dongle
