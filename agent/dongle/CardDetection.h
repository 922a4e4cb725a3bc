#pragma once
// Classifies a tapped card or phone from the reader's detection frame.
#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleFrame.h"

namespace tiklo::dongle {

// Detection payload bytes used (payload = frame bytes from offset 5).
inline constexpr std::size_t kDetectTypeOffset = 5 + 14;
inline constexpr std::size_t kDetectSubOffset = 5 + 15;
inline constexpr std::size_t kDetectFlagsOffset = 5 + 16;
inline constexpr std::uint8_t kFlagApdu = 0x20;
inline constexpr std::uint8_t kFlagOrvil = 0x08;

// Kind of the card, logged at INFO; a frame too short to hold the flags is
// an unknown card.
CardKind ClassifyCard(const ReaderFrame& detection);

}  // namespace tiklo::dongle
