// A private settings file, key store, lock folder and log folder per test.
#pragma once

#include "key_store.h"

#include <string>

namespace qdn::test {

class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Adds a line to the settings file (section and key).
    void set(const std::string& section, const std::string& key, const std::string& value);
    platform::KeyStore keys() const;
    std::string keyStoreDir() const { return dir_ + "/registry"; }
    std::string lockDir() const { return dir_ + "/locks"; }
    std::string logDir() const { return dir_ + "/Log"; }
    // Everything the day log holds (all files).
    std::string dayLogText() const;

private:
    std::string dir_;
};

// Writes the five company values.
void writeCompany(platform::KeyStore& keys);

}  // namespace qdn::test
