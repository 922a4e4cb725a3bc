// A file-backed key store standing in for the registry: root keys are folders
// under the store's root folder, every sub key is a folder, and the values of
// a key live in the file ".values" of its folder, one per line:
//     sz:<name>=<text>      dword:<name>=<decimal>      hex:<name>=<hex bytes>
// Bytes below 0x20, '\', '=' and 0x7F in names and texts are written "\xHH".
// Folders are created 0700 and value files 0600 (they hold working keys);
// every write replaces the value file through a temporary file and rename.
//
// The helpers throw ConfigNtException with the texts of the registry helpers
// ("GetRegStr Exception - RegOpenKeyEx(root\sub)", ...).
#pragma once

#include <cstdint>
#include <string>

namespace qdn::platform {

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users, PerformanceData, CurrentConfig, DynData, Unknown };

// The root key's name as the texts write it ("HKEY_CURRENT_USER", ..., "undefined main key").
const char* rootKeyName(RootKey root);

class KeyStore {
public:
    explicit KeyStore(std::string rootDir);

    // Reads fail (throw) when the key is missing, the value is missing or of another
    // type, or it is longer than maxSize bytes (a registry buffer that is too small).
    std::string GetRegStr(RootKey root, const std::string& subKey, const std::string& name, size_t maxSize) const;
    std::string GetRegBinary(RootKey root, const std::string& subKey, const std::string& name, size_t maxSize) const;
    std::uint32_t GetRegInt(RootKey root, const std::string& subKey, const std::string& name) const;

    // Writes fail when the key does not exist (it is opened, not created) or the write fails.
    void SetRegStr(RootKey root, const std::string& subKey, const std::string& name, const std::string& value);
    void SetRegBinary(RootKey root, const std::string& subKey, const std::string& name, const std::string& value);
    void SetRegInt(RootKey root, const std::string& subKey, const std::string& name, std::uint32_t value);

    // Creates the key with its parents (no failure when it exists).
    void CreateRegKey(RootKey root, const std::string& subKey);
    // Removes the key with all its sub keys; a missing key is not a failure.
    void DeleteKeyTree(RootKey root, const std::string& subKey);

    bool keyExists(RootKey root, const std::string& subKey) const;
    const std::string& rootDir() const { return rootDir_; }

private:
    enum class Kind { Text, Dword, Binary };
    std::string keyFolder(RootKey root, const std::string& subKey, const char* helper, const char* what) const;
    std::string readValue(RootKey root, const std::string& subKey, const std::string& name, Kind kind,
                          size_t maxSize, const char* helper) const;
    void writeValue(RootKey root, const std::string& subKey, const std::string& name, Kind kind,
                    const std::string& data, const char* helper);

    std::string rootDir_;
};

}  // namespace qdn::platform
