// Named mutexes between processes, standing in for the system's named mutex
// objects: the mutex "<name>" is the lock file "<LOCK_DIR>/<name>.lock", and it
// exists while some open handle holds an flock() on that file. A file left
// behind by a program that ended does not count.
#pragma once

#include <string>

namespace qdn::platform {

// True when another holder currently owns the named mutex.
bool namedMutexExists(const std::string& lockDir, const std::string& name);

// Owns a named mutex for its lifetime (used by the card-security program and tests).
class NamedMutexHolder {
public:
    NamedMutexHolder(const std::string& lockDir, const std::string& name);
    ~NamedMutexHolder();
    NamedMutexHolder(const NamedMutexHolder&) = delete;
    NamedMutexHolder& operator=(const NamedMutexHolder&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace qdn::platform
