#pragma once
// Settings of the POS listener in TIKLO_ENV.ini, section GATEWAY: one table of
// names and defaults, read in one place.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tiklo::gateway {

inline constexpr const char* kSettingsSection = "GATEWAY";

struct GatewaySettingRow {
  const char* key;
  const char* defaultValue;
  const char* meaning;
};
// Every key of the GATEWAY section with its default.
extern const std::vector<GatewaySettingRow> kGatewaySettings;

enum class TlsFloor { Tls10, Tls11, Tls12, Tls13 };

struct GatewaySettings {
  // The listener's two ports; the program's port argument must name one of them.
  std::array<int, 2> ports = {32411, 32421};
  std::string bindAddress = "127.0.0.1";
  TlsFloor minTls = TlsFloor::Tls12;
  std::string certFile;        // absolute paths after loading
  std::string keyFile;
  std::string passPhraseFile;
  int requestTimeoutMs = 5000;  // whole request (handshake included) after connect
  size_t requestMaxBytes = 1024 * 1024;
  std::uint8_t resultLogMask = 0x5A;  // scrambled result log
};

// Reads the section; relative file names are taken from `installFolder`.
// Unreadable values fall back to the defaults (and are reported in `problems`).
GatewaySettings LoadGatewaySettings(const std::string& envFile, const std::string& installFolder,
                                    std::vector<std::string>* problems = nullptr);
// Defaults only, files under `installFolder`.
GatewaySettings DefaultGatewaySettings(const std::string& installFolder);

bool ParseTlsFloor(const std::string& text, TlsFloor* out);
const char* TlsFloorName(TlsFloor floor);
// "0x5A", "90" or "0132" style byte values.
bool ParseByte(const std::string& text, std::uint8_t* out);

}  // namespace tiklo::gateway
