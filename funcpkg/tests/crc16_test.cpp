/*
 * Checks crc16Arc against known CRC-16/ARC values, including the check value 0xBB3D for
 * "123456789", 0 for empty input, and all 256 byte values in order. It also checks that crc16Text
 * gives four lower-case hex digits, keeping leading zeros as in "00d9".
 */
#include "crc16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moravkit {
namespace {

TEST(Crc16Arc, KnownValues) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  const struct {
    std::vector<std::uint8_t> data;
    std::uint16_t crc;
    const char* text;
  } cases[] = {
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xBB3D, "bb3d"},
      {{}, 0x0000, "0000"},
      {{'A'}, 0x30C0, "30c0"},
      {{'#', 'A'}, 0x00D9, "00d9"},
      {{0xFF, 0xFF}, 0xB001, "b001"},
      {all, 0xBAD3, "bad3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crc16Arc(c.data), c.crc);
    EXPECT_EQ(crc16Text(crc16Arc(c.data)), c.text);
  }
}

}  // namespace
}  // namespace moravkit
