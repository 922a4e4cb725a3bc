/*
 * Builds a private environment for each test. It creates a fresh folder under /tmp and a settings
 * file in it, which the library finds through the QDNDLL_INI variable, with path entries that
 * place the key store, locks and logs inside that folder. The destructor removes the folder and
 * the variable, so a TempEnv must outlive every object that uses those paths.
 */
#include "test_env.h"

#include "file_util.h"
#include "ini_file.h"

#include <cstdlib>
#include <dirent.h>
#include <stdexcept>

namespace qdn::test {

TempEnv::TempEnv() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/qdn-test-XXXXXX";
    char* d = ::mkdtemp(tmpl);
    if (!d) throw std::runtime_error("mkdtemp failed");
    dir_ = d;
    ::setenv("QDNDLL_INI", path("QDNDLL.ini").c_str(), 1);
    set("PATHS", "BASE_DIR", dir_);
    set("PATHS", "KEYSTORE_DIR", keyStoreDir());
    set("PATHS", "LOCK_DIR", lockDir());
    set("PATHS", "LOG_DIR", logDir());
    set("VAN", "PAUSE_MS", "1");
}

TempEnv::~TempEnv() {
    platform::removeTree(dir_);
    ::unsetenv("QDNDLL_INI");
}

void TempEnv::set(const std::string& section, const std::string& key, const std::string& value) {
    platform::writeIniValue(path("QDNDLL.ini"), section, key, value);
}

platform::KeyStore TempEnv::keys() const { return platform::KeyStore(keyStoreDir()); }

// Concatenates every .log file in the log folder in readdir order. Unreadable files add nothing,
// and a missing folder gives an empty string.
std::string TempEnv::dayLogText() const {
    std::string all;
    if (DIR* d = ::opendir(logDir().c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // The size check skips a name that is only ".log".
            if (n.size() > 4 && n.substr(n.size() - 4) == ".log")
                all += platform::readWholeFile(logDir() + "/" + n).value_or("");
        }
        ::closedir(d);
    }
    return all;
}

void writeCompany(platform::KeyStore& keys) {
    using platform::RootKey;
    const char* key = "SOFTWARE\\VAN_POS_SECURITY\\COMPANY";
    keys.CreateRegKey(RootKey::CurrentUser, key);
    keys.SetRegStr(RootKey::CurrentUser, key, "COMPANY NAME", "Tiklo Shop");
    keys.SetRegStr(RootKey::CurrentUser, key, "COMPANY CODE", "C001");
    keys.SetRegStr(RootKey::CurrentUser, key, "SERIALNO", "SN00000001");
    keys.SetRegStr(RootKey::CurrentUser, key, "VERSION", "1.0.0");
    keys.SetRegStr(RootKey::CurrentUser, key, "INSTALLDATE", "20240101");
}

}  // namespace qdn::test
