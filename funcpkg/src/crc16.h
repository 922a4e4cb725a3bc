// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial 0, no final xor.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace moravkit {

std::uint16_t crc16Arc(std::span<const std::uint8_t> data);

// "%02x%02x" of the high and low byte.
std::string crc16Text(std::uint16_t crc);

}  // namespace moravkit
