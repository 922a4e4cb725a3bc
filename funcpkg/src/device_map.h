// Maps the device names POS programs use to Linux paths.
//
// "COM<n>" / "com<n>"  -> serial port, [DEVICES] COM<n>=path, default /dev/ttyS<n-1>
// "LPT<n>" / "lpt<n>"  -> printer,     [DEVICES] LPT<n>=path, default /dev/lp<n-1>
// any other name       -> a file, opened for appending
// A leading "\\.\" (device-namespace form) is ignored. A COM/LPT name without
// a number from 1 to 255 names no device and can't be opened.
#pragma once

#include "settings.h"

#include <string>
#include <string_view>

namespace moravkit {

enum class DeviceKind { Serial, Printer, File, Invalid };

struct DeviceTarget {
  DeviceKind kind = DeviceKind::Invalid;
  std::string path;
};

inline constexpr int kMaxPortNumber = 255;

DeviceTarget mapDevice(std::string_view name, const IniData& ini);

// True for the prefixes that select a device: "COM", "com", "LPT", "lpt".
bool isDevicePrefix(std::string_view prefix);
bool hasSerialPrefix(std::string_view name);

std::string_view stripDeviceNamespace(std::string_view name);

}  // namespace moravkit
