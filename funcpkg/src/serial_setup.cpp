/*
 * Turns a caller's serial line description (speed, parity, byte size, stop bits, CTS flow) into a
 * termios block. Each value is looked up in a fixed table, and the whole request fails when any
 * value has no entry. applySerialState works on a copy of the current block and checks every value
 * before it edits anything. It then makes the line raw while keeping the framing, sets both
 * speeds, rewrites the parity, size and stop-bit flags, and last sets the hardware flow bit.
 * baudConstant and baudValue are the two directions of a lookup in the same speed table.
 */
#include "serial_setup.h"

#include <array>

namespace moravkit {
namespace {

struct BaudEntry {
  int speed;
  speed_t constant;
};

// Only these speeds are accepted, and any other number makes applySerialState fail. baudValue
// looks up the same table in the other direction and gives 0 for a constant not listed.
constexpr std::array<BaudEntry, 18> kBauds{{
    {50, B50},       {75, B75},       {110, B110},     {134, B134},       {150, B150},
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
}};

struct ParityEntry {
  int code;
  tcflag_t flags;
};

// CMSPAR makes the parity bit constant: with PARODD it is always 1 (mark), without it always 0
// (space).
constexpr std::array<ParityEntry, 5> kParities{{
    {kParityNone, 0},
    {kParityOdd, PARENB | PARODD},
    {kParityEven, PARENB},
    {kParityMark, PARENB | CMSPAR | PARODD},
    {kParitySpace, PARENB | CMSPAR},
}};

struct SizeEntry {
  int bits;
  tcflag_t flag;
};

constexpr std::array<SizeEntry, 4> kSizes{{{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}}};

// A pair that is set only when both values are given.
bool pairInRange(int a, int b) {
  // kKeep on either side skips the check for the pair. Otherwise each value must be kUseDefault or
  // non-negative, so {-2, 0} passes and {5, -3} fails.
  const bool keep = (a == kKeep || b == kKeep);
  return keep || ((a == kUseDefault || a >= 0) && (b == kUseDefault || b >= 0));
}

}  // namespace

std::optional<speed_t> baudConstant(int speed) {
  for (const auto& e : kBauds)
    if (e.speed == speed) return e.constant;
  return std::nullopt;
}

int baudValue(speed_t constant) {
  for (const auto& e : kBauds)
    if (e.constant == constant) return e.speed;
  return 0;
}

void makeRawKeepFraming(termios& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag |= CLOCAL | CREAD;
  // VMIN 0 with VTIME 0 makes read return at once with whatever is buffered, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

std::optional<termios> applySerialState(const termios& current, const SerialState& s) {
  termios tio = current;

  const auto baud = baudConstant(s.speed);
  if (!baud) return std::nullopt;

  // The loop keeps the last match, but the codes in kParities are distinct, so at most one entry
  // matches.
  const ParityEntry* parity = nullptr;
  for (const auto& e : kParities)
    if (e.code == s.parity) parity = &e;
  if (parity == nullptr) return std::nullopt;

  const SizeEntry* size = nullptr;
  for (const auto& e : kSizes)
    if (e.bits == s.byteSize) size = &e;
  if (size == nullptr) return std::nullopt;

  bool twoStopBits;
  switch (s.stopBits) {
    case kStopOne: twoStopBits = false; break;
    case kStopTwo: twoStopBits = true; break;
    case kStopOneAndHalf:
      // The UART sends one and a half stop bits for CSTOPB with five data bits only.
      if (s.byteSize != 5) return std::nullopt;
      twoStopBits = true;
      break;
    default: return std::nullopt;
  }

  // Queue sizes and write time-outs are only range-checked here and never reach termios; dsrFlow
  // is not looked at.
  if (!pairInRange(s.inQueue, s.outQueue) || !pairInRange(s.writeTimeoutConstant, s.writeTimeoutMultiplier))
    return std::nullopt;

  // Raw mode goes first and leaves CSIZE, parity and CSTOPB alone, so the clear-and-set below
  // alone decides the framing.
  makeRawKeepFraming(tio);
  if (cfsetispeed(&tio, *baud) != 0 || cfsetospeed(&tio, *baud) != 0) return std::nullopt;

  // Clearing every framing bit first makes the result independent of current: a current 7E2 line
  // with an 8N1 state ends with CS8 only, and no PARENB or CSTOPB.
  tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSIZE | CSTOPB);
  tio.c_cflag |= parity->flags | size->flag | (twoStopBits ? CSTOPB : 0);
  tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  // Input parity checking is on exactly when some parity bit is in use, including mark and space.
  if (parity->flags != 0) tio.c_iflag |= INPCK;

  // kUseDefault becomes kDefaultCtsFlow (1, on). kKeep leaves CRTSCTS as it is in current, any
  // other non-zero value sets it, and 0 clears it.
  const int cts = (s.ctsFlow == kUseDefault) ? kDefaultCtsFlow : s.ctsFlow;
  if (cts != kKeep) {
    if (cts != 0)
      tio.c_cflag |= CRTSCTS;
    else
      tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  }
  return tio;
}

}  // namespace moravkit
