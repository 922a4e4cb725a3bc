/*
 * Holds the reader's settings table with its defaults and turns the request's baud-rate text into
 * a number.
 */
#include "agent/dongle/DongleSettings.h"

#include <cstdlib>
#include <string_view>

namespace tiklo::dongle {

const std::vector<SettingRow> kDongleSettings = {
    {kSection, kKeyComPort, ""},
    {kSection, kKeySerial, ""},
    {kSection, kKeyPorts, "/dev/ttyUSB*;/dev/ttyACM*"},
};

const char* DongleSettingDefault(const char* key) {
  for (const auto& row : kDongleSettings)
    if (std::string_view(row.key) == key) return row.defaultValue;
  return "";
}

int BaudRateFrom(const std::string& requestValue) {
  int rate = std::atoi(requestValue.c_str());
  // atoi gives 0 for text that is not a number, so "abc", "0" or "-5" all yield 115200.
  return rate > 0 ? rate : kDefaultBaudRate;
}

}  // namespace tiklo::dongle
