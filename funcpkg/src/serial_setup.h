// Serial line settings: the caller's values applied to a termios block.
#pragma once

#include <termios.h>

#include <optional>

namespace moravkit {

inline constexpr int kUseDefault = -2;  // pick the default of a setting
inline constexpr int kKeep = -1;        // leave a setting unchanged

// Parity and stop-bit codes of the interface.
enum SerialParity { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
enum SerialStopBits { kStopOne = 0, kStopOneAndHalf = 1, kStopTwo = 2 };

struct SerialState {
  int speed = 9600;
  int parity = kParityNone;
  int byteSize = 8;
  int stopBits = kStopOne;
  int ctsFlow = kUseDefault;
  int dsrFlow = kUseDefault;
  int inQueue = kUseDefault;
  int outQueue = kUseDefault;
  int writeTimeoutConstant = kUseDefault;
  int writeTimeoutMultiplier = kUseDefault;
};

// Defaults chosen by kUseDefault.
inline constexpr int kDefaultCtsFlow = 1;
inline constexpr int kDefaultDsrFlow = 1;
inline constexpr int kDefaultInQueue = 0;
inline constexpr int kDefaultOutQueue = 61440;
inline constexpr int kDefaultWriteTimeoutConstant = 1;
inline constexpr int kDefaultWriteTimeoutMultiplier = 100;

std::optional<speed_t> baudConstant(int speed);
int baudValue(speed_t constant);  // 0 when unknown

// Raw byte transport: no input or output processing, no echo or signals,
// receiver on, modem lines ignored; character framing is left as it is.
void makeRawKeepFraming(termios& tio);

// The line settings with the caller's values, or nothing when a value is not
// supported (unknown speed, parity, byte size or stop bits). Queue sizes,
// write time-outs and DSR output flow have no termios equivalent: they are
// checked for range only.
std::optional<termios> applySerialState(const termios& current, const SerialState& state);

}  // namespace moravkit
