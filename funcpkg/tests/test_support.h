// Helpers shared by the function package tests: temporary folders, files and
// pseudo-terminals standing in for serial ports.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace moravkit::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "moravkit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A pseudo-terminal: the library opens the terminal side by its path, the
// test reads what arrives on the controller side. Both ends are raw, and the
// test keeps its own handle on the terminal side so no hang-up is seen.
class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (::openpty(&controller_, &terminal_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    for (int fd : {controller_, terminal_}) {
      termios tio{};
      ::tcgetattr(fd, &tio);
      ::cfmakeraw(&tio);
      ::tcsetattr(fd, TCSANOW, &tio);
    }
    ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    ::close(controller_);
    ::close(terminal_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  int controller() const { return controller_; }
  int terminal() const { return terminal_; }

  // Everything that arrives within the wait (stops early once want bytes are in).
  std::string readAvailable(std::size_t want, int waitMs = 2000) const {
    std::string got;
    char buffer[4096];
    while (got.size() < want) {
      pollfd p{controller_, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) break;
      const ssize_t n = ::read(controller_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
  std::string path_;
};

}  // namespace moravkit::test
