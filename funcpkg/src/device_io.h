// Raw writes to serial ports, printers and files.
#pragma once

#include "device_map.h"
#include "serial_setup.h"
#include "settings.h"

#include <cstdint>
#include <span>

namespace moravkit {

inline constexpr int kDeviceOpenFailed = -1;
inline constexpr int kDeviceCloseFailed = -2;

struct WriteOptions {
  // Time allowed for a write beyond the line's own transmit time, so a
  // printer held off by flow control or out of paper can't hang the caller.
  int timeoutMs = 10000;
  bool addTransmitTime = true;
};

// Terminal queue calls, replaceable so tests can see their order.
struct TtyCalls {
  int (*outputQueued)(int fd, int* count);
  int (*drain)(int fd);
  int (*flush)(int fd, int queues);
};
TtyCalls systemTtyCalls();
TtyCalls setTtyCalls(const TtyCalls& calls);  // returns the previous ones

// [DEVICES] WRITE_TIMEOUT_MS.
WriteOptions writeOptionsFrom(const IniData& ini);

// Opens the target (a serial port is put in raw mode; pending data is drained
// and the queues purged), writes all of data, drains and purges again, closes.
// Returns the bytes written (fewer on a write error or time-out),
// kDeviceOpenFailed or kDeviceCloseFailed.
int writeToDevice(const DeviceTarget& target, std::span<const std::uint8_t> data,
                  const WriteOptions& options);

// Opens and closes the target without writing or changing its settings.
bool deviceOpens(const DeviceTarget& target);

// Applies the serial settings to a serial target. False when the port can't
// be opened, is not a terminal, or a value is not supported.
bool setSerialState(const DeviceTarget& target, const SerialState& state);

}  // namespace moravkit
