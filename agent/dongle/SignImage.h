#pragma once
// Text on the display of "V1.0S" readers: the two- and four-line layouts of
// the sign-image command, lines in code page 949, and the amount screen.
#include <optional>
#include <string>

#include "agent/dongle/DongleFrame.h"

namespace tiklo::dongle {

inline constexpr std::size_t kDisplayLineBytes = 16;
inline constexpr std::uint8_t kFs = 0x1C;

// A UTF-8 line as display bytes: code page 949, cut to 16 bytes without
// splitting a double-byte character, padded with 0. nullopt when the text
// has no code page 949 form.
std::optional<Bytes> DisplayLine(const std::string& utf8);

// 0x01 0x01 FS line1 FS line2 FS FS "0" (39 bytes).
std::optional<Bytes> TwoLineLayout(const std::string& line1, const std::string& line2);
// 0x01 0x01 line1 FS line2 FS line3 FS line4 FS "0" (71 bytes).
std::optional<Bytes> FourLineLayout(const std::string& line1, const std::string& line2, const std::string& line3,
                                    const std::string& line4);

// "1,500원" centred in 16 bytes: prefixed by (16 - length) / 2 blanks when its
// code page 949 form is shorter than 15 bytes. `amount` is decimal text.
std::string AmountLine(const std::string& amount);

struct AmountScreen {
  std::string line1, line2, line3, line4;
};
// The four lines shown while the reader waits for a card.
AmountScreen AmountDisplay(bool approval, const std::string& amount);

}  // namespace tiklo::dongle
