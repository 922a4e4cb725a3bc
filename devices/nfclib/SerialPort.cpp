/*
 * Wraps a POSIX terminal descriptor. Open maps the baud rate through a table, opens the device
 * non-blocking and sets raw mode with no parity, one stop bit and no flow control. The descriptor
 * is kept only when every step succeeds. WriteAll and ReadSome bound each wait with poll, and
 * failures leave text in error_ for Error().
 */
#include "SerialPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tiklo::nfclib {

namespace {
struct SpeedRow {
  int baud;
  speed_t speed;
};
// Only these rates are supported; for any other, SpeedFor returns 0.
constexpr SpeedRow kSpeeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};
}  // namespace

unsigned int SpeedFor(int baudRate) {
  for (const auto& row : kSpeeds)
    if (row.baud == baudRate) return row.speed;
  return 0;
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path, int baudRate) {
  // Reopening closes any descriptor held before.
  Close();
  speed_t speed = SpeedFor(baudRate);
  if (speed == 0) {
    error_ = "unsupported baud rate " + std::to_string(baudRate);
    return false;
  }
  // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK keeps open from
  // waiting and lets reads and writes return at once.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  termios tio{};
  // Regular files and other descriptors that are not terminals are refused.
  if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0) {
    error_ = path + ": not a terminal";
    ::close(fd);
    return false;
  }
  ::cfmakeraw(&tio);
  // CLOCAL ignores the modem control lines and CREAD enables receiving.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  // With VMIN and VTIME at 0, read returns at once with whatever is available.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    error_ = path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // fd_ and path_ are set only after full configuration, so IsOpen stays false after any failure.
  fd_ = fd;
  path_ = path;
  error_.clear();
  return true;
}

void SerialPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // path_ is cleared, so a closed port never matches a path comparison.
  path_.clear();
}

bool SerialPort::WriteAll(const std::uint8_t* data, std::size_t size, int timeoutMs) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // EINTR retries at once; EAGAIN falls through to wait with poll for room.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error_ = std::strerror(errno);
      return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    // timeoutMs bounds each wait for room, not the whole write, so a slowly draining port can take
    // longer in total.
    int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      error_ = r == 0 ? "write time-out" : "port hung up";
      return false;
    }
  }
  return true;
}

long SerialPort::ReadSome(std::uint8_t* buffer, std::size_t size, int timeoutMs) {
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs);
  // An interrupted poll is reported like a time-out (0), so the caller retries.
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  ssize_t n = ::read(fd_, buffer, size);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;  // 0 bytes after readiness, EIO: the other side is gone
}

void SerialPort::DiscardInput() {
  // Drops input that was received but not yet read; output is left alone.
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

}  // namespace tiklo::nfclib
