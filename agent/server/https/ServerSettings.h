#pragma once
// Where the server API goes and how its TLS connections are checked: the
// base addresses of the payment and update-inquiry servers per environment,
// the extra CA file, the connect time-out and the mask of the production
// answer log. All of them are keys of section SERVER of TIKLO_ENV.ini; the
// defaults point at the local payment-server simulator.
#include <string>
#include <vector>

#include "common/Environment.h"

namespace tiklo::https {

// Port on which the payment-server simulator listens by default.
inline constexpr int kSimulatorDefaultPort = 32443;
inline constexpr const char* kServerSection = "SERVER";

// Names and defaults of every server setting: the one table of this module.
extern const std::vector<SettingRow> kServerSettings;

struct ServerSettings {
  std::string payServerReal;    // production payment server
  std::string payServerBeta;    // beta payment server
  std::string payServerAlpha;   // alpha (test) payment server
  std::string updateServerReal; // production update-inquiry server
  std::string updateServerDev;  // development update-inquiry server
  std::string caFile;           // extra trusted CA (PEM), absolute; empty = system roots only
  int connectTimeoutMs = 10000;
  unsigned char recvLogMask = 0x5A;
};

// The defaults of the table (caFile relative paths resolved against `installFolder`).
ServerSettings DefaultServerSettings(const std::string& installFolder);
// Reads the settings from an environment file; missing keys give the defaults.
// A relative CA file is taken inside the install folder.
ServerSettings LoadServerSettings(const std::string& envFile, const std::string& installFolder);

// ENV_MODE "T" or "D": alpha; "B": beta; anything else: production (exact, case-sensitive).
const std::string& PaymentServerBase(const ServerSettings& settings, const std::string& envMode);
// ENV_MODE "T" or "D": development; anything else: production.
const std::string& UpdateInquiryBase(const ServerSettings& settings, const std::string& envMode);

}  // namespace tiklo::https
