/*
 * Finds the settings file and reads text, number and path values from it, using a default whenever
 * a value is missing or unusable. Each lookup calls readIniValue on the file again, so a change to
 * the file shows up on the next call. loadPaths trims BASE_DIR first and then builds the other
 * directories from it, and serialDevicePath maps port numbers through the same lookup.
 */
#include "settings.h"

#include "ini_file.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qdn::platform {

std::string homeDir() {
    // An empty HOME counts as unset, so the lookup falls through to the password entry and then to
    // "/tmp".
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string settingsFilePath() {
    if (const char* p = std::getenv("QDNDLL_INI"); p && *p) return p;
    return homeDir() + "/QDNDLL.ini";
}

std::string settingText(const std::string& section, const std::string& key, const std::string& fallback) {
    auto v = readIniValue(settingsFilePath(), section, key);
    if (!v || v->empty()) return fallback;
    return *v;
}

long settingNumber(const std::string& section, const std::string& key, long fallback) {
    auto v = readIniValue(settingsFilePath(), section, key);
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    // The whole value must parse: "12" gives 12, but "12x" stops at 'x' and " 12 " stops at the
    // trailing space, so both return the fallback.
    if (end == v->c_str() || *end != '\0') return fallback;
    return n;
}

LibraryPaths loadPaths() {
    LibraryPaths p;
    p.iniFile = settingsFilePath();
    p.baseDir = settingText("PATHS", "BASE_DIR", homeDir());
    while (p.baseDir.size() > 1 && p.baseDir.back() == '/') p.baseDir.pop_back();
    // The defaults here use the trimmed base, so a BASE_DIR of "/data/" gives "/data/Log"; a base
    // of just "/" is left as it is.
    p.logDir = settingText("PATHS", "LOG_DIR", p.baseDir + "/Log");
    p.signLogDir = settingText("PATHS", "SIGN_LOG_DIR", p.baseDir + "/LOG");
    p.keyStoreDir = settingText("PATHS", "KEYSTORE_DIR", p.baseDir + "/.qdndll/registry");
    p.lockDir = settingText("PATHS", "LOCK_DIR", p.baseDir + "/.qdndll/locks");
    return p;
}

std::string serialDevicePath(int portNumber) {
    if (portNumber < 1) return {};
    // For example, port 3 reads key "COM3" and falls back to "/dev/ttyS2".
    return settingText("SERIAL_PORTS", "COM" + std::to_string(portNumber),
                       "/dev/ttyS" + std::to_string(portNumber - 1));
}

}  // namespace qdn::platform
