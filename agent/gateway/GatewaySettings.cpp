/*
 * Loads the GATEWAY section of the env file into a GatewaySettings, taking every default from the
 * kGatewaySettings table. Each value is read with its table default as the fallback, then parsed
 * and range-checked. A value that fails keeps the struct's built-in default and adds "KEY=value"
 * to `problems`. File names are resolved against the install folder.
 */
#include "agent/gateway/GatewaySettings.h"

#include <cstdlib>

#include "common/IniFile.h"
#include "common/InstallLayout.h"

namespace tiklo::gateway {

const std::vector<GatewaySettingRow> kGatewaySettings = {
    {"PRIMARY_PORT", "32411", "port tried first"},
    {"SECONDARY_PORT", "32421", "port tried when the first is taken"},
    {"BIND_ADDRESS", "127.0.0.1", "address the listener binds to; 0.0.0.0 opens it to the network"},
    {"MIN_TLS_VERSION", "1.2", "lowest TLS version offered: 1.0, 1.1, 1.2 or 1.3"},
    {"CERT_FILE", "Cert/tiklo-cert.pem", "certificate of the listener (PEM or DER)"},
    {"KEY_FILE", "Cert/tiklo-key.pem", "encrypted private key (traditional PEM, AES-256-CBC)"},
    {"PASS_FILE", "Cert/tiklo-pass.txt", "file holding the key's pass phrase (mode 0600)"},
    {"REQUEST_TIMEOUT_MS", "5000", "time a connection has to deliver its whole request"},
    {"REQUEST_MAX_BYTES", "1048576", "largest request accepted"},
    {"RESULT_LOG_MASK", "0x5A", "one-byte value of the scrambled payment result log"},
};

namespace {

// Linear lookup by key; an unknown key yields empty text, which read() then uses as its fallback.
const char* DefaultOf(const char* key) {
  for (const auto& row : kGatewaySettings)
    if (std::string_view(row.key) == key) return row.defaultValue;
  return "";
}

// Empty names and absolute paths are returned unchanged; a relative name such as
// "Cert/tiklo-cert.pem" is joined under the install folder.
std::string InFolder(const std::string& installFolder, const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  return JoinPath(installFolder, name);
}

// Decimal only: "80x" fails on the trailing text, "0" fails the range check for ports, and errno
// catches overflow. On failure *out is left untouched.
bool ParseLong(const std::string& text, long min, long max, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

// Exact text match, so "1.2 " or "TLS1.2" is rejected and *out keeps its earlier value.
bool ParseTlsFloor(const std::string& text, TlsFloor* out) {
  static const struct {
    const char* name;
    TlsFloor floor;
  } kNames[] = {{"1.0", TlsFloor::Tls10}, {"1.1", TlsFloor::Tls11}, {"1.2", TlsFloor::Tls12}, {"1.3", TlsFloor::Tls13}};
  for (const auto& n : kNames)
    if (text == n.name) {
      *out = n.floor;
      return true;
    }
  return false;
}

const char* TlsFloorName(TlsFloor floor) {
  switch (floor) {
    case TlsFloor::Tls10: return "1.0";
    case TlsFloor::Tls11: return "1.1";
    case TlsFloor::Tls12: return "1.2";
    case TlsFloor::Tls13: return "1.3";
  }
  return "?";
}

// Base 0 lets strtoul accept "0x5A" (hex), "0132" (octal) and "90" (decimal), all of which give
// 90. strtoul accepts a leading minus and negates the value, so a sign is rejected explicitly.
bool ParseByte(const std::string& text, std::uint8_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFF || text.front() == '-') return false;
  *out = static_cast<std::uint8_t>(v);
  return true;
}

// Only the file paths depend on the install folder; every other member keeps its in-class default.
GatewaySettings DefaultGatewaySettings(const std::string& installFolder) {
  GatewaySettings s;
  s.certFile = InFolder(installFolder, DefaultOf("CERT_FILE"));
  s.keyFile = InFolder(installFolder, DefaultOf("KEY_FILE"));
  s.passPhraseFile = InFolder(installFolder, DefaultOf("PASS_FILE"));
  return s;
}

GatewaySettings LoadGatewaySettings(const std::string& envFile, const std::string& installFolder,
                                    std::vector<std::string>* problems) {
  GatewaySettings s = DefaultGatewaySettings(installFolder);
  // A missing key reads as its table default, so it parses normally and is never reported as a
  // problem.
  auto read = [&](const char* key) { return ini::GetString(envFile, kSettingsSection, key, DefaultOf(key), 1024); };
  auto complain = [&](const char* key, const std::string& value) {
    if (problems) problems->push_back(std::string(key) + "=" + value);
  };

  s.bindAddress = read("BIND_ADDRESS");
  // An explicitly empty BIND_ADDRESS is not reported; it silently takes the default.
  if (s.bindAddress.empty()) s.bindAddress = DefaultOf("BIND_ADDRESS");

  std::string floor = read("MIN_TLS_VERSION");
  if (!ParseTlsFloor(floor, &s.minTls)) complain("MIN_TLS_VERSION", floor);

  // File names are not checked here; an empty value stays empty because InFolder returns empty
  // names as they are.
  s.certFile = InFolder(installFolder, read("CERT_FILE"));
  s.keyFile = InFolder(installFolder, read("KEY_FILE"));
  s.passPhraseFile = InFolder(installFolder, read("PASS_FILE"));

  // `v` is reused by every numeric read; each successful parse assigns it before it is used.
  long v = 0;
  const char* portKeys[] = {"PRIMARY_PORT", "SECONDARY_PORT"};
  for (size_t i = 0; i < 2; ++i) {
    std::string port = read(portKeys[i]);
    if (ParseLong(port, 1, 65535, &v))
      s.ports[i] = static_cast<int>(v);
    else
      complain(portKeys[i], port);
  }

  std::string timeout = read("REQUEST_TIMEOUT_MS");
  if (ParseLong(timeout, 100, 600000, &v))
    s.requestTimeoutMs = static_cast<int>(v);
  else
    complain("REQUEST_TIMEOUT_MS", timeout);

  std::string maxBytes = read("REQUEST_MAX_BYTES");
  // The accepted range runs from 1024 bytes to 64 MiB (67108864 bytes).
  if (ParseLong(maxBytes, 1024, 64L * 1024 * 1024, &v))
    s.requestMaxBytes = static_cast<size_t>(v);
  else
    complain("REQUEST_MAX_BYTES", maxBytes);

  std::string mask = read("RESULT_LOG_MASK");
  if (!ParseByte(mask, &s.resultLogMask)) complain("RESULT_LOG_MASK", mask);
  return s;
}

}  // namespace tiklo::gateway
