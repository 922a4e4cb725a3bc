/*
 * Computes the CRC-16/ARC checksum one byte at a time through a 256-entry table built at compile
 * time, and formats a checksum as four lowercase hex digits.
 */
#include "crc16.h"

#include <array>

namespace moravkit {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t crc16Arc(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  // Empty data returns the initial value 0.
  for (const std::uint8_t b : data) crc = static_cast<std::uint16_t>(kTable[(crc ^ b) & 0xFF] ^ (crc >> 8));
  return crc;
}

std::string crc16Text(std::uint16_t crc) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The high nibble comes first, so 0x0A3F gives "0a3f".
  return {kDigits[(crc >> 12) & 15], kDigits[(crc >> 8) & 15], kDigits[(crc >> 4) & 15], kDigits[crc & 15]};
}

}  // namespace moravkit
