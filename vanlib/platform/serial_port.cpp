/*
 * Wraps a serial device as a raw 8N1 port with reads and writes bounded by a deadline. open() maps
 * a port number to a device path and openPath() configures the device. The descriptor is
 * non-blocking, and write() and readSome() wait with poll() for at most the deadline's remaining
 * time. close() runs on destruction and before every reopen.
 */
#include "serial_port.h"

#include "settings.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qdn::platform {
namespace {

struct SpeedEntry {
    int speed;
    speed_t code;
};
constexpr SpeedEntry kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool speedCode(int speed, speed_t& code) {
    for (const auto& e : kSpeeds) {
        if (e.speed == speed) {
            code = e.code;
            return true;
        }
    }
    return false;
}

}  // namespace

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(int portNumber, int speed) {
    std::string path = serialDevicePath(portNumber);
    if (path.empty()) return false;
    return openPath(path, speed);
}

bool SerialPort::openPath(const std::string& devicePath, int speed) {
    close();
    speed_t code;
    // An unsupported speed fails before the device is touched; 14400, for example, is not in
    // kSpeeds.
    if (!speedCode(speed, code)) return false;
    // O_NONBLOCK keeps open() from waiting on modem lines and makes reads and writes return
    // EAGAIN, which the loops below turn into poll() waits.
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem control lines; with the two lines below this gives 8 data bits, no
    // parity, one stop bit and no hardware flow control.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS8;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, code);
    ::cfsetospeed(&tio, code);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    path_ = devicePath;
    return true;
}

bool SerialPort::write(const char* data, size_t length, const Deadline& deadline) {
    if (fd_ < 0) return false;
    size_t off = 0;
    while (off < length) {
        ssize_t n = ::write(fd_, data + off, length - off);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p {fd_, POLLOUT, 0};
            // Only a wait that ends with the deadline passed fails; an interrupted or early-ended
            // poll() retries the write.
            if (::poll(&p, 1, deadline.remainingMs()) <= 0 && deadline.expired()) return false;
            continue;
        }
        return false;
    }
    return true;
}

IoStatus SerialPort::readSome(char* buffer, size_t capacity, size_t& got, const Deadline& deadline) {
    got = 0;
    if (fd_ < 0 || capacity == 0) return IoStatus::Error;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, capacity);
        if (n > 0) {
            // Returns as soon as any bytes arrive, without trying to fill the buffer.
            got = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return IoStatus::Error;
        // n == 0 on a terminal in raw mode with VMIN 0 just means "nothing yet"
        pollfd p {fd_, POLLIN, 0};
        int r = ::poll(&p, 1, deadline.remainingMs());
        if (r == 0) return IoStatus::Timeout;
        if (r < 0 && errno != EINTR) return IoStatus::Error;
        // A hang-up or error with no data left reports the line as closed rather than timing out.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) return IoStatus::Closed;
        if (deadline.expired()) return IoStatus::Timeout;
    }
}

void SerialPort::drainAndPurge() {
    if (fd_ < 0) return;
    ::tcdrain(fd_);
    ::tcflush(fd_, TCIOFLUSH);
}

void SerialPort::close() {
    if (fd_ < 0) return;
    drainAndPurge();
    // DTR is cleared after pending output has drained and the buffers are purged, just before the
    // descriptor is closed.
    int dtr = TIOCM_DTR;
    ::ioctl(fd_, TIOCMBIC, &dtr);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace qdn::platform
