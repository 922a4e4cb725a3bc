#include "device_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace moravkit {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

int openTarget(const DeviceTarget& target) {
  switch (target.kind) {
    case DeviceKind::Serial:
    case DeviceKind::Printer:
      // An existing device only; non-blocking so a missing carrier or a busy
      // printer can't stall the open, and O_APPEND in case a regular file
      // stands in for the device.
      return ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_APPEND | O_CLOEXEC);
    case DeviceKind::File:
      return ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0644);
    case DeviceKind::Invalid:
      break;
  }
  return -1;
}

int queuedOutput(int fd, int* count) { return ::ioctl(fd, TIOCOUTQ, count); }

TtyCalls& ttyCalls() {
  static TtyCalls calls = systemTtyCalls();
  return calls;
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until the output queue is empty (bounded by the deadline), then
// purges: a purge never throws away data still being sent. Once drained only
// the input queue is purged, since an output purge on a pseudo-terminal also
// drops data the other side has not read yet. Output is discarded only when
// the deadline ends the wait (a stalled device), so close can't block on it.
// Returns the bytes still queued then.
int drainThenPurge(int fd, Clock::time_point deadline) {
  const TtyCalls& tty = ttyCalls();
  int queued = 0;
  while (tty.outputQueued(fd, &queued) == 0 && queued > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (queued > 0) {
    tty.flush(fd, TCIOFLUSH);
    return queued;
  }
  tty.drain(fd);
  tty.flush(fd, TCIFLUSH);
  return 0;
}

std::size_t writeAll(int fd, std::span<const std::uint8_t> data, Clock::time_point deadline) {
  std::size_t done = 0;
  bool busy = false;  // the previous write was refused as well
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      busy = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Clock::now() >= deadline) break;
      // Some printer drivers report ready without taking data: don't spin.
      if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      busy = true;
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, remainingMs(deadline));
      if (ready > 0 && (p.revents & POLLOUT) != 0) continue;
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;  // the deadline check above ends it
    }
    break;  // error or hang-up
  }
  return done;
}

// Transmit time of len bytes at the line's speed (ten bits per byte), or one
// millisecond per byte where the speed is unknown.
long long transmitMs(int fd, bool tty, std::size_t len) {
  if (tty) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
      const int baud = baudValue(cfgetospeed(&tio));
      if (baud > 0) return static_cast<long long>(len) * 10000 / baud + 1;
    }
  }
  return static_cast<long long>(len);
}

}  // namespace

TtyCalls systemTtyCalls() { return {&queuedOutput, &::tcdrain, &::tcflush}; }

TtyCalls setTtyCalls(const TtyCalls& calls) {
  const TtyCalls previous = ttyCalls();
  ttyCalls() = calls;
  return previous;
}

WriteOptions writeOptionsFrom(const IniData& ini) {
  WriteOptions options;
  if (auto v = ini.get(kDevicesSection, "WRITE_TIMEOUT_MS")) {
    char* end = nullptr;
    const long ms = std::strtol(v->c_str(), &end, 10);
    if (end != v->c_str() && *end == '\0' && ms >= 0 && ms <= 3600000) options.timeoutMs = static_cast<int>(ms);
  }
  return options;
}

int writeToDevice(const DeviceTarget& target, std::span<const std::uint8_t> data,
                  const WriteOptions& options) {
  Fd fd(openTarget(target));
  if (!fd.valid()) return kDeviceOpenFailed;

  const bool tty = ::isatty(fd.get()) == 1;
  if (tty) {
    termios tio{};
    if (::tcgetattr(fd.get(), &tio) == 0) {
      makeRawKeepFraming(tio);
      ::tcsetattr(fd.get(), TCSANOW, &tio);
    }
    drainThenPurge(fd.get(), Clock::now() + std::chrono::milliseconds(options.timeoutMs));
  }

  const long long extraMs = options.addTransmitTime ? transmitMs(fd.get(), tty, data.size()) : 0;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(options.timeoutMs) + std::chrono::milliseconds(extraMs);
  std::size_t written = writeAll(fd.get(), data, deadline);
  if (tty) {
    const std::size_t unsent = static_cast<std::size_t>(drainThenPurge(fd.get(), deadline));
    written -= std::min(written, unsent);
  }
  if (!fd.close()) return kDeviceCloseFailed;
  return static_cast<int>(written);
}

bool deviceOpens(const DeviceTarget& target) {
  if (target.kind != DeviceKind::Serial && target.kind != DeviceKind::Printer) return false;
  Fd fd(openTarget(target));
  return fd.valid() && fd.close();
}

bool setSerialState(const DeviceTarget& target, const SerialState& state) {
  if (target.kind != DeviceKind::Serial) return false;
  Fd fd(openTarget(target));
  if (!fd.valid() || ::isatty(fd.get()) != 1) return false;

  termios current{};
  if (::tcgetattr(fd.get(), &current) != 0) return false;
  const auto wanted = applySerialState(current, state);
  if (!wanted) return false;
  if (::tcsetattr(fd.get(), TCSADRAIN, &*wanted) != 0) return false;
  drainThenPurge(fd.get(), Clock::now() + std::chrono::milliseconds(WriteOptions{}.timeoutMs));
  return fd.close();
}

}  // namespace moravkit
