// Minimal INI (profile) file access in the Windows profile style: sections in
// brackets, KEY=VALUE lines, keys compared without case. Values are raw bytes
// (code page 949 on disk). Writes keep every other line and go through a
// temporary file and rename.
#pragma once

#include <optional>
#include <string>

namespace qdn::platform {

// Reads one value; nullopt when the file, section or key is missing.
std::optional<std::string> readIniValue(const std::string& file, const std::string& section,
                                        const std::string& key);
// Writes one value, creating file and section as needed; false on an I/O failure.
bool writeIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value);

// Helpers with the failure texts of the library frame; each throws ConfigNtException.
// GetIniStr fails on a zero-length read, GetIniInt on a missing or -1 value.
std::string GetIniStr(const std::string& file, const std::string& section, const std::string& key);
int GetIniInt(const std::string& file, const std::string& section, const std::string& key);
void SetIniStr(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value);
void SetIniInt(const std::string& file, const std::string& section, const std::string& key, int value);

}  // namespace qdn::platform
