/*
 * Checks whether a reader sits behind an open port. It writes a firmware-version request, then
 * reads frames until one shared deadline, looking for an answer with that command and status 0.
 * The version text comes from a fixed slot in that answer; other frames received meanwhile are
 * ignored.
 */
#include "ReaderProbe.h"

#include <chrono>
#include <cstdint>

#include "FrameAssembler.h"

namespace tiklo::nfclib {

namespace {
// The answer carries serial number (offsets 5-14) and version (15-22).
constexpr std::size_t kVersionOffset = 15;
// The version slot is 8 bytes wide.
constexpr std::size_t kVersionBytes = 8;

std::string VersionOf(const Frame& f) {
  std::string text;
  // Needs the slot plus ETX and LRC, so at least 25 bytes; a shorter answer yields an empty
  // version, which still counts as a reader.
  if (f.size() < kVersionOffset + kVersionBytes + 2) return text;
  for (std::size_t i = 0; i < kVersionBytes; ++i) {
    char c = static_cast<char>(f[kVersionOffset + i]);
    // A NUL ends the text early; bytes that cannot be printed become '?'.
    if (c == '\0') break;
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}
}  // namespace

std::optional<std::string> ProbeReader(SerialPort& port, int timeoutMs) {
  // The request has length 2 (command and ETX); its LRC is the exclusive-or of the bytes after
  // STX.
  const std::uint8_t request[] = {0x02, 0x00, 0x02, kCmdFwVersion, 0x03,
                                  static_cast<std::uint8_t>(0x00 ^ 0x02 ^ kCmdFwVersion ^ 0x03)};
  if (!port.WriteAll(request, sizeof request, timeoutMs)) return std::nullopt;
  FrameAssembler assembler;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buf[512];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A read that times out returns 0 and loops back here, so the deadline alone ends the wait.
    if (left <= 0) return std::nullopt;
    long n = port.ReadSome(buf, sizeof buf, static_cast<int>(left));
    if (n < 0) return std::nullopt;
    for (const auto& frame : assembler.Push(buf, static_cast<std::size_t>(n)))
      if (frame.size() >= 6 && frame[3] == kCmdFwVersion && frame[4] == 0) return VersionOf(frame);
  }
}

}  // namespace tiklo::nfclib
