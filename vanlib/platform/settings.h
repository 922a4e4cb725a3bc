// Where the library finds its settings file and the paths every part shares.
//
// The settings file is the file named by the environment variable QDNDLL_INI,
// else "<home>/QDNDLL.ini". Every path below is a key of its [PATHS] section
// with the default shown; <home> is $HOME (else the password entry's home).
#pragma once

#include <string>

namespace qdn::platform {

struct LibraryPaths {
    std::string iniFile;      // the settings file itself
    std::string baseDir;      // BASE_DIR      = <home>
    std::string logDir;       // LOG_DIR       = <BASE_DIR>/Log
    std::string signLogDir;   // SIGN_LOG_DIR  = <BASE_DIR>/LOG
    std::string keyStoreDir;  // KEYSTORE_DIR  = <BASE_DIR>/.qdndll/registry
    std::string lockDir;      // LOCK_DIR      = <BASE_DIR>/.qdndll/locks
};

std::string homeDir();
std::string settingsFilePath();
LibraryPaths loadPaths();

// A value of the settings file, or `fallback` when missing or empty.
std::string settingText(const std::string& section, const std::string& key, const std::string& fallback);
// A decimal value of the settings file, or `fallback` when missing, empty or not a number.
long settingNumber(const std::string& section, const std::string& key, long fallback);

// Device path of serial port number n: key "COM<n>" of section [SERIAL_PORTS],
// else "/dev/ttyS<n-1>"; empty for n < 1.
std::string serialDevicePath(int portNumber);

}  // namespace qdn::platform
