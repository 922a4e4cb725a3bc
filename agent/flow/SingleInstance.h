#pragma once
// One agent per installation: an exclusive lock held on a file in the install
// folder for the life of the process (the lock ends with the process).
#include <string>

namespace tiklo {

class SingleInstance {
 public:
  explicit SingleInstance(const std::string& lockFile);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // False when another process holds the lock.
  bool Acquired() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

inline constexpr const char* kAgentLockFileName = ".Tiklo.lock";

}  // namespace tiklo
