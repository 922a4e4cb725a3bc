// Settings of the installation: a small INI file beside the library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace moravkit {

// Names of the settings file, its sections and keys.
inline constexpr const char* kSettingsFileName = "MORAVKIT.ini";
inline constexpr const char* kSettingsPathVariable = "MORAVKIT_INI";  // overrides the location
inline constexpr const char* kCipherSection = "CIPHER";
inline constexpr const char* kDevicesSection = "DEVICES";

// Defaults that texts encrypted by other installations rely on.
inline constexpr const char* kDefaultZervKey = "@03.LBRQNFZW.49!";
inline constexpr const char* kDefaultOrimbelKey = "@7305NORBELKX&Q!";
inline constexpr const char* kDefaultCipherIv = "ZKM27W9PLVRB514E";

// Parsed INI text: section -> key -> value. Section and key names are
// compared case-insensitively (stored upper-case).
class IniData {
 public:
  static IniData parse(std::string_view text);
  static IniData load(const std::string& path);  // empty when the file is missing

  std::optional<std::string> get(std::string_view section, std::string_view key) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

struct CipherSettings {
  std::string zervKey = kDefaultZervKey;
  std::string orimbelKey = kDefaultOrimbelKey;
  std::string iv = kDefaultCipherIv;
};

struct Settings {
  CipherSettings cipher;
  IniData ini;  // the whole file, for the device section
};

Settings settingsFrom(const IniData& ini);

// Path of the settings file: $MORAVKIT_INI, else MORAVKIT.ini in the folder
// of the loaded library.
std::string settingsPath();

// Read once per process, on first use.
const Settings& installationSettings();

std::string toUpperAscii(std::string_view text);

}  // namespace moravkit
