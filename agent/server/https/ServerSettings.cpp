/*
 * Turns the SERVER rows of kServerSettings into a ServerSettings value, either from the table's
 * defaults or from an INI environment file, and picks a payment or update-inquiry base address by
 * ENV_MODE. Both loaders share one builder, so defaults and file values are parsed and checked the
 * same way. Text fields are copied as read. The CA path is made absolute, and the time-out and the
 * mask fall back to the table default when their text is out of range.
 */
#include "agent/server/https/ServerSettings.h"

#include <cstdlib>
#include <string_view>

#include "common/IniFile.h"
#include "common/InstallLayout.h"

namespace tiklo::https {

// Must match kSimulatorDefaultPort.
#define TIKLO_SIM_URL "https://127.0.0.1:32443"

// Build reads this table by position: rows 0 to 5 must stay in the order of the six text fields of
// ServerSettings, row 6 must be the time-out and row 7 the mask.
const std::vector<SettingRow> kServerSettings = {
    {kServerSection, "PAY_SERVER_REAL", TIKLO_SIM_URL},
    {kServerSection, "PAY_SERVER_BETA", TIKLO_SIM_URL},
    {kServerSection, "PAY_SERVER_ALPHA", TIKLO_SIM_URL},
    {kServerSection, "UPDATE_SERVER_REAL", TIKLO_SIM_URL},
    {kServerSection, "UPDATE_SERVER_DEV", TIKLO_SIM_URL},
    // The simulator writes its test CA here (tiklo-sim-payserver --cert-dir <install>/SimCA).
    {kServerSection, "SERVER_CA_FILE", "SimCA/ca.pem"},
    {kServerSection, "SERVER_CONNECT_TIMEOUT", "10000"},
    {kServerSection, "RECV_LOG_MASK", "0x5A"},
};

namespace {

// Empty stays empty, meaning system roots only. A value starting with '/' is taken as absolute;
// anything else, such as SimCA/ca.pem, is joined onto installFolder.
std::string ResolveCaFile(const std::string& value, const std::string& installFolder) {
  if (value.empty() || value.front() == '/') return value;
  return JoinPath(installFolder, value);
}

// Accepts only a whole decimal number from 1 to 600000. For example "15000" gives 15000, while
// "15s", "", "0" and "700000" give fallback.
int ParseTimeout(const std::string& text, int fallback) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v <= 0 || v > 600000) return fallback;
  return static_cast<int>(v);
}

unsigned char ParseMask(const std::string& text, unsigned char fallback) {
  char* end = nullptr;
  // Base 0 lets strtol take a 0x prefix as hex and a leading 0 as octal, so "0x20" and "32" both
  // give 32. Trailing text, negatives and values over 255 give fallback.
  long v = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || v < 0 || v > 255) return fallback;
  return static_cast<unsigned char>(v);
}

template <class Get>
ServerSettings Build(Get get, const std::string& installFolder) {
  ServerSettings s;
  std::string* texts[] = {&s.payServerReal, &s.payServerBeta, &s.payServerAlpha, &s.updateServerReal,
                          &s.updateServerDev, &s.caFile};
  for (size_t i = 0; i < 6; ++i) *texts[i] = get(kServerSettings[i]);
  s.caFile = ResolveCaFile(s.caFile, installFolder);
  // The fallback is the table default, parsed with the same rules, with a fixed constant used only
  // if that default itself fails to parse.
  s.connectTimeoutMs = ParseTimeout(get(kServerSettings[6]), ParseTimeout(kServerSettings[6].defaultValue, 10000));
  s.recvLogMask = ParseMask(get(kServerSettings[7]), ParseMask(kServerSettings[7].defaultValue, 0x5A));
  return s;
}
}  // namespace

ServerSettings DefaultServerSettings(const std::string& installFolder) {
  // Feeds each row's own default through Build, so DefaultServerSettings and LoadServerSettings
  // apply the same resolution and range checks.
  return Build([](const SettingRow& row) { return std::string(row.defaultValue); }, installFolder);
}

ServerSettings LoadServerSettings(const std::string& envFile, const std::string& installFolder) {
  // The lambda holds envFile by reference; Build calls it synchronously, so the reference is still
  // valid.
  return Build(
      [&](const SettingRow& row) { return ini::GetString(envFile, row.section, row.key, row.defaultValue, 1024); },
      installFolder);
}

// Returns a reference into settings, so the caller must keep that object alive while using the
// string.
const std::string& PaymentServerBase(const ServerSettings& settings, const std::string& envMode) {
  if (envMode == "T" || envMode == "D") return settings.payServerAlpha;
  if (envMode == "B") return settings.payServerBeta;
  return settings.payServerReal;
}

const std::string& UpdateInquiryBase(const ServerSettings& settings, const std::string& envMode) {
  if (envMode == "T" || envMode == "D") return settings.updateServerDev;
  return settings.updateServerReal;
}

}  // namespace tiklo::https
