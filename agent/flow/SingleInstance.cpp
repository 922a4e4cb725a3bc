/*
 * Opens or creates the lock file and takes a non-blocking exclusive flock on it. If the open or
 * the lock fails, fd_ stays −1. On success the descriptor stays open, so the lock lasts until
 * destruction.
 */
#include "agent/flow/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tiklo {

SingleInstance::SingleInstance(const std::string& lockFile) {
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // LOCK_NB makes the call fail at once instead of waiting while another process holds the lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tiklo
