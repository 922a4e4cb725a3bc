#pragma once
// Asks a freshly opened port whether a reader sits behind it: sends the
// firmware-version request and waits for its answer.
#include <optional>
#include <string>

#include "SerialPort.h"

namespace tiklo::nfclib {

inline constexpr unsigned char kCmdFwVersion = 0xD1;

// The firmware version text of the answer (may be empty when the answer is
// too short to hold one); nullopt when no answer came within `timeoutMs`.
std::optional<std::string> ProbeReader(SerialPort& port, int timeoutMs);

}  // namespace tiklo::nfclib
