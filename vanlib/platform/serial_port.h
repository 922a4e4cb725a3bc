// Serial port in raw mode (8N1, no flow control), non-blocking, with poll()
// and deadlines. Port numbers map to device paths through serialDevicePath().
#pragma once

#include "deadline.h"
#include "tcp_socket.h"  // IoStatus

#include <string>

namespace qdn::platform {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens port number n (see serialDevicePath) or a device path; speeds are the usual
    // termios rates (9600 ... 230400), anything else fails.
    bool open(int portNumber, int speed);
    bool openPath(const std::string& devicePath, int speed);

    bool write(const char* data, size_t length, const Deadline& deadline);
    IoStatus readSome(char* buffer, size_t capacity, size_t& got, const Deadline& deadline);
    // Waits until everything written has left, then throws away what is queued both ways.
    void drainAndPurge();
    // Purges, drops DTR and closes.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& devicePath() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace qdn::platform
