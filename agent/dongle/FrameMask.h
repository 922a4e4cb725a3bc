#pragma once
// Secrets inside reader frames (payment tokens, T-money card numbers, ORVIL
// keys and block data) are masked before a frame reaches a log: masked bytes
// are dumped as "**". One table names the masked range of each kind of frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/dongle/DongleFrame.h"

namespace tiklo::dongle {

enum class FrameDirection { ToReader, FromReader };

// True when the byte at `offset` of the frame must not be logged.
bool IsSecretByte(const std::uint8_t* frame, std::size_t length, FrameDirection direction, std::size_t offset);

// DongleHexDump with the secret bytes masked.
std::string MaskedHexDump(const std::uint8_t* frame, std::size_t length, FrameDirection direction);
inline std::string MaskedHexDump(const Bytes& f, FrameDirection d) { return MaskedHexDump(f.data(), f.size(), d); }

// For log lines that would show a secret value: "****(n)".
std::string MaskedText(std::size_t length);

}  // namespace tiklo::dongle
