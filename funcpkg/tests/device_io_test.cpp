/*
 * Tests writeToDevice and deviceOpens against plain files, missing paths and pseudo-terminals from
 * test::Pty. The TtyTrace fixture uses setTtyCalls to replace the terminal queue calls with fakes
 * that log each call in gTrace. This lets tests check the order of the calls and simulate output
 * that never leaves the queue. TearDown restores the previous calls, so later tests use the real
 * ones.
 */
#include "device_io.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace moravkit {
namespace {

using test::Pty;
using test::readFile;
using test::TempDir;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(DeviceIo, FileIsCreatedAndAppendedTo) {
  TempDir dir;
  const DeviceTarget file{DeviceKind::File, dir.file("out.prn")};
  const std::string first("ab\0c", 4);
  // {} gives default WriteOptions. The embedded NUL is written as data, and the second write
  // appends to the file rather than replacing it.
  EXPECT_EQ(writeToDevice(file, bytes(first), {}), 4);
  EXPECT_EQ(writeToDevice(file, bytes("xyz"), {}), 3);
  EXPECT_EQ(readFile(file.path), first + "xyz");
  // An empty write returns 0, not an error.
  EXPECT_EQ(writeToDevice(file, bytes(""), {}), 0);
}

TEST(DeviceIo, UnopenableTargetsReportOpenFailure) {
  TempDir dir;
  // Missing serial and printer paths are never created, unlike files. A missing parent folder or a
  // folder path also fails to open.
  const DeviceTarget cases[] = {
      {DeviceKind::Invalid, ""},
      {DeviceKind::Serial, dir.file("no-such-port")},     // devices are never created
      {DeviceKind::Printer, dir.file("no-such-printer")},
      {DeviceKind::File, dir.file("missing-folder/out.prn")},
      {DeviceKind::File, dir.path().string()},            // a folder
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.path);
    EXPECT_EQ(writeToDevice(t, bytes("data"), {}), kDeviceOpenFailed);
  }
}

TEST(DeviceIo, SerialPortCarriesRawBytes) {
  Pty pty;
  const DeviceTarget port{DeviceKind::Serial, pty.path()};
  std::string data;
  // All 256 byte values must arrive unchanged, including end of line, interrupt and XON/XOFF
  // characters that a terminal not in raw mode would act on.
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);  // 0x03, 0x0A, 0x11 and 0x13 included
  EXPECT_EQ(writeToDevice(port, bytes(data), {}), static_cast<int>(data.size()));
  EXPECT_EQ(pty.readAvailable(data.size()), data);
}

TEST(DeviceIo, LargeWriteArrivesWhole) {
  Pty pty;
  const DeviceTarget port{DeviceKind::Serial, pty.path()};
  std::string data(200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
  std::string received;
  // The reader drains the pty while the write runs, so the 200000 bytes need not fit in the
  // terminal's buffer at once.
  std::thread reader([&] { received = pty.readAvailable(data.size()); });
  const int written = writeToDevice(port, bytes(data), {});
  reader.join();
  EXPECT_EQ(written, static_cast<int>(data.size()));
  EXPECT_EQ(received, data);
}

TEST(DeviceIo, StalledDeviceEndsAtTheTimeoutWithAShortCount) {
  Pty pty;  // nobody reads the controller side: the terminal's buffer fills up
  const DeviceTarget port{DeviceKind::Serial, pty.path()};
  const std::string data(1 << 20, 'x');
  WriteOptions options;
  // A short timeout ends the write quickly; any count from 0 up to less than the full 1 MiB
  // passes.
  options.timeoutMs = 200;
  options.addTransmitTime = false;
  const int written = writeToDevice(port, bytes(data), options);
  EXPECT_GE(written, 0);
  EXPECT_LT(written, static_cast<int>(data.size()));
}

// Records the order of the terminal queue calls.
std::vector<std::string>* gTrace = nullptr;
int gQueued = 0;
// Reports gQueued bytes as still waiting in the output queue, where 0 means all output has left.
int fakeQueued(int, int* count) {
  gTrace->push_back("queued");
  *count = gQueued;
  return 0;
}
int fakeDrain(int) {
  gTrace->push_back("drain");
  return 0;
}
int fakeFlush(int, int queues) {
  // TCIOFLUSH is logged as purge-all and TCIFLUSH as purge-input; any other selector is logged as
  // purge-output.
  gTrace->push_back(queues == TCIOFLUSH ? "purge-all" : queues == TCIFLUSH ? "purge-input" : "purge-output");
  return 0;
}

class TtyTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    gTrace = &trace_;
    gQueued = 0;
    // The fakes go in before any Pty is opened, so calls made while opening the port are traced
    // too.
    previous_ = setTtyCalls({&fakeQueued, &fakeDrain, &fakeFlush});
  }
  void TearDown() override {
    setTtyCalls(previous_);
    gTrace = nullptr;
  }
  std::vector<std::string> trace_;
  TtyCalls previous_{};
};

TEST_F(TtyTrace, DataIsDrainedBeforeThePurge) {
  Pty pty;
  EXPECT_EQ(writeToDevice({DeviceKind::Serial, pty.path()}, bytes("receipt"), {}), 7);
  // Both at open and after the write the sequence is queue query, drain, then a purge of input
  // only, so written bytes are not discarded.
  const std::vector<std::string> expected{"queued", "drain", "purge-input",   // at open
                                          "queued", "drain", "purge-input"};  // after the write
  EXPECT_EQ(trace_, expected);
  EXPECT_EQ(pty.readAvailable(7), "receipt");
}

TEST_F(TtyTrace, OutputStuckPastTheDeadlineIsDiscardedAndNotCounted) {
  Pty pty;
  // With 5 bytes reported as stuck, only 7 - 5 = 2 bytes of "receipt" count as written. drain is
  // never called because the queue never empties, and the pending output is dropped with
  // purge-all.
  gQueued = 5;  // the device never takes the last five bytes
  WriteOptions options;
  options.timeoutMs = 30;
  options.addTransmitTime = false;
  EXPECT_EQ(writeToDevice({DeviceKind::Serial, pty.path()}, bytes("receipt"), options), 2);
  ASSERT_FALSE(trace_.empty());
  EXPECT_EQ(trace_.back(), "purge-all");
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "drain"), 0);
}

TEST(DeviceIo, DeviceOpensOnlyForExistingDevices) {
  Pty pty;
  TempDir dir;
  EXPECT_TRUE(deviceOpens({DeviceKind::Serial, pty.path()}));
  EXPECT_FALSE(deviceOpens({DeviceKind::Serial, dir.file("ttyS99")}));
  EXPECT_FALSE(deviceOpens({DeviceKind::Printer, dir.file("lp9")}));
  EXPECT_FALSE(deviceOpens({DeviceKind::Invalid, ""}));
}

TEST(DeviceIo, WriteTimeoutSetting) {
  // A missing, non-numeric or negative WRITE_TIMEOUT_MS gives the 10000 ms default.
  EXPECT_EQ(writeOptionsFrom(IniData::parse("")).timeoutMs, 10000);
  EXPECT_EQ(writeOptionsFrom(IniData::parse("[DEVICES]\nWRITE_TIMEOUT_MS=2500\n")).timeoutMs, 2500);
  EXPECT_EQ(writeOptionsFrom(IniData::parse("[DEVICES]\nWRITE_TIMEOUT_MS=abc\n")).timeoutMs, 10000);
  EXPECT_EQ(writeOptionsFrom(IniData::parse("[DEVICES]\nWRITE_TIMEOUT_MS=-5\n")).timeoutMs, 10000);
}

}  // namespace
}  // namespace moravkit
