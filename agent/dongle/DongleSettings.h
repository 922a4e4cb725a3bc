#pragma once
// The reader's settings in TIKLO_ENV.ini: one table of names and defaults.
#include <string>
#include <vector>

#include "common/Environment.h"

namespace tiklo::dongle {

inline constexpr const char* kSection = "COMMON";
inline constexpr const char* kKeyComPort = "DONGLE_COMPORT";  // last port that connected
inline constexpr const char* kKeySerial = "DONGLE_SERIAL";    // serial number of the last reader
inline constexpr const char* kKeyPorts = "DONGLE_PORTS";      // ports that discovery tries

extern const std::vector<SettingRow> kDongleSettings;

// Default of a key of the table ("" for other keys).
const char* DongleSettingDefault(const char* key);

inline constexpr int kDefaultBaudRate = 115200;
// The POS request's DongleBaudRate when given and not 0, otherwise 115,200.
int BaudRateFrom(const std::string& requestValue);

}  // namespace tiklo::dongle
