/*
 * Implements the lock-file named mutexes: a holder takes an exclusive non-blocking flock on the
 * file, and namedMutexExists probes it with a non-blocking shared lock.
 */
#include "named_mutex.h"

#include "file_util.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qdn::platform {
namespace {

// Names come from the library itself; refuse anything that would leave the folder.
bool safeName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

bool namedMutexExists(const std::string& lockDir, const std::string& name) {
    if (!safeName(name)) return false;
    std::string path = lockDir + "/" + name + ".lock";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = false;
    // A shared lock fails with EWOULDBLOCK only while someone holds the exclusive lock; when it
    // succeeds, nobody does, and it is released at once.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        held = (errno == EWOULDBLOCK);
    } else {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

NamedMutexHolder::NamedMutexHolder(const std::string& lockDir, const std::string& name) {
    if (!safeName(name) || !makeDirs(lockDir, 0700)) return;
    std::string path = lockDir + "/" + name + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Non-blocking, so a mutex that is already held leaves held() false instead of waiting.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NamedMutexHolder::~NamedMutexHolder() {
    // Closing the descriptor drops the flock; the lock file itself stays.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qdn::platform
