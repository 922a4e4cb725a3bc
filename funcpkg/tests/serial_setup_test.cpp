/*
 * Tests how applySerialState rewrites a termios block from a SerialState, and how setSerialState
 * applies one to an actual device. The pure cases start from cooked(), so each one can also check
 * that line-discipline processing ends up switched off. Refused settings come back as an empty
 * optional or false.
 */
#include "serial_setup.h"

#include "device_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace moravkit {
namespace {

// Builds a block set up for interactive use: translation, canonical mode, echo, signals, 7-bit
// even parity, RTS/CTS and 1200 baud. Every flag applySerialState must clear or replace therefore
// starts out set.
termios cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_cflag = CS7 | PARENB | CRTSCTS;
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  return t;
}

// Fills only the framing fields and leaves the rest of SerialState at its defaults.
SerialState state(int speed, int parity, int size, int stop) {
  SerialState s;
  s.speed = speed;
  s.parity = parity;
  s.byteSize = size;
  s.stopBits = stop;
  return s;
}

// Mark and space parity both use CMSPAR, with PARODD selecting mark. One and a half stop bits
// shows up as CSTOPB with five data bits. The speed is set for both directions.
TEST(SerialSetup, FramingIsSetAsGiven) {
  const struct {
    SerialState in;
    speed_t baud;
    tcflag_t parity;
    tcflag_t size;
    bool cstopb;
  } cases[] = {
      {state(9600, kParityNone, 8, kStopOne), B9600, 0, CS8, false},
      {state(115200, kParityEven, 7, kStopTwo), B115200, PARENB, CS7, true},
      {state(19200, kParityOdd, 8, kStopOne), B19200, PARENB | PARODD, CS8, false},
      {state(38400, kParityMark, 7, kStopOne), B38400, PARENB | PARODD | CMSPAR, CS7, false},
      {state(2400, kParitySpace, 6, kStopOne), B2400, PARENB | CMSPAR, CS6, false},
      {state(300, kParityNone, 5, kStopOneAndHalf), B300, 0, CS5, true},
  };
  for (const auto& c : cases) {
    const auto t = applySerialState(cooked(), c.in);
    ASSERT_TRUE(t.has_value()) << c.in.speed;
    EXPECT_EQ(cfgetospeed(&*t), c.baud);
    EXPECT_EQ(cfgetispeed(&*t), c.baud);
    EXPECT_EQ(t->c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ(t->c_cflag & CSIZE, c.size);
    EXPECT_EQ((t->c_cflag & CSTOPB) != 0, c.cstopb);
    EXPECT_EQ(t->c_oflag & OPOST, 0u);  // raw transport
    EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t->c_iflag & (ICRNL | IXON), 0u);
  }
}

// Each of these gives an empty result: 14400 has no speed constant, 5 is no parity value, 3 no
// stop-bit value, data bits must be 5 to 8, and 1.5 stop bits need five data bits.
TEST(SerialSetup, UnsupportedValuesAreRefused) {
  const SerialState cases[] = {
      state(14400, kParityNone, 8, kStopOne),   // no such line speed here
      state(-1, kParityNone, 8, kStopOne),
      state(9600, 5, 8, kStopOne),
      state(9600, kParityNone, 9, kStopOne),
      state(9600, kParityNone, 4, kStopOne),
      state(9600, kParityNone, 8, 3),
      state(9600, kParityNone, 8, kStopOneAndHalf),  // only with five data bits
  };
  for (const auto& c : cases) EXPECT_FALSE(applySerialState(cooked(), c).has_value()) << c.speed;

  // Queue sizes are checked too: -7 for the input queue together with 100 for the output queue
  // refuses an otherwise valid state.
  SerialState badQueue = state(9600, kParityNone, 8, kStopOne);
  badQueue.inQueue = -7;
  badQueue.outQueue = 100;
  EXPECT_FALSE(applySerialState(cooked(), badQueue).has_value());
}

// kUseDefault turns RTS/CTS on whatever the start, kKeep leaves the incoming flag as it is, and 0
// or 1 set it explicitly.
TEST(SerialSetup, CtsFlowDefaultKeepAndExplicit) {
  const struct {
    int cts;
    bool startOn;
    bool expectOn;
  } cases[] = {
      {kUseDefault, false, true},  // default is on
      {kKeep, true, true},
      {kKeep, false, false},
      {0, true, false},
      {1, false, true},
  };
  for (const auto& c : cases) {
    termios start = cooked();
    if (!c.startOn) start.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    SerialState s = state(9600, kParityNone, 8, kStopOne);
    s.ctsFlow = c.cts;
    const auto t = applySerialState(start, s);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ((t->c_cflag & CRTSCTS) != 0, c.expectOn) << c.cts;
  }
}

TEST(SerialSetup, AppliesToATerminal) {
  test::Pty pty;
  const DeviceTarget port{DeviceKind::Serial, pty.path()};
  ASSERT_TRUE(setSerialState(port, state(57600, kParityEven, 7, kStopTwo)));
  termios t{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &t), 0);
  // A pseudo-terminal keeps the speed but forces eight bits without parity;
  // the framing itself is checked on the termios block above.
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
  EXPECT_EQ(t.c_oflag & OPOST, 0u);

  test::TempDir dir;
  test::writeFile(dir.file("plain-file"), "");
  // A regular file and a path that doesn't exist both fail. A Printer target is refused even when
  // its path is a terminal.
  EXPECT_FALSE(setSerialState({DeviceKind::Serial, dir.file("plain-file")}, state(9600, 0, 8, 0)));
  EXPECT_FALSE(setSerialState({DeviceKind::Serial, dir.file("missing")}, state(9600, 0, 8, 0)));
  EXPECT_FALSE(setSerialState({DeviceKind::Printer, pty.path()}, state(9600, 0, 8, 0)));
}

}  // namespace
}  // namespace moravkit
