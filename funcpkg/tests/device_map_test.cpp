/*
 * Tests how mapDevice turns a port or file name into a DeviceTarget, using the [DEVICES] section
 * of an IniData where it has an entry. It also tests the two prefix predicates that decide whether
 * a name is a device name at all.
 */
#include "device_map.h"

#include <gtest/gtest.h>

namespace moravkit {
namespace {

// Without a setting, COM n maps to /dev/ttyS(n-1) and LPT n to /dev/lp(n-1), so COM12 gives
// /dev/ttyS11. A [DEVICES] entry overrides this whatever the key's case or spacing: the entry
// "lpt1 = /dev/usb/lp0" serves LPT1.
TEST(DeviceMap, NamesMapByPrefixNumberAndSettings) {
  const IniData ini = IniData::parse(
      "[DEVICES]\n"
      "COM3=/dev/ttyUSB0\n"
      "lpt1 = /dev/usb/lp0\n");
  const struct {
    const char* name;
    DeviceKind kind;
    const char* path;
  } cases[] = {
      {"COM1", DeviceKind::Serial, "/dev/ttyS0"},
      {"com2", DeviceKind::Serial, "/dev/ttyS1"},
      {"COM3", DeviceKind::Serial, "/dev/ttyUSB0"},      // configured
      {"com3", DeviceKind::Serial, "/dev/ttyUSB0"},
      {"COM12", DeviceKind::Serial, "/dev/ttyS11"},
      {"\\\\.\\COM12", DeviceKind::Serial, "/dev/ttyS11"},  // device-namespace form
      {"COM4:", DeviceKind::Serial, "/dev/ttyS3"},
      {"LPT1", DeviceKind::Printer, "/dev/usb/lp0"},
      {"lpt2", DeviceKind::Printer, "/dev/lp1"},
      {"COM0", DeviceKind::Invalid, ""},
      {"COM256", DeviceKind::Invalid, ""},
      {"COM", DeviceKind::Invalid, ""},
      {"COMMAND.TXT", DeviceKind::Invalid, ""},           // a COM name that is no port
      {"COM1x", DeviceKind::Invalid, ""},
      {"", DeviceKind::Invalid, ""},
      {"Com1", DeviceKind::File, "Com1"},                 // only COM/com and LPT/lpt select devices
      {"/tmp/receipt.txt", DeviceKind::File, "/tmp/receipt.txt"},
      {"print.prn", DeviceKind::File, "print.prn"},
  };
  for (const auto& c : cases) {
    // One test walks every case, so SCOPED_TRACE labels each failure with the name being mapped.
    SCOPED_TRACE(c.name);
    const DeviceTarget t = mapDevice(c.name, ini);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.path, c.path);
  }
}

TEST(DeviceMap, PrefixChecks) {
  for (const char* p : {"COM", "com", "LPT", "lpt"}) EXPECT_TRUE(isDevicePrefix(p)) << p;
  for (const char* p : {"Com", "COM1", "", "PRN", "lp"}) EXPECT_FALSE(isDevicePrefix(p)) << p;
  for (const char* n : {"COM1", "com7", "\\\\.\\COM10"}) EXPECT_TRUE(hasSerialPrefix(n)) << n;
  for (const char* n : {"LPT1", "Com1", "file", ""}) EXPECT_FALSE(hasSerialPrefix(n)) << n;
}

}  // namespace
}  // namespace moravkit
