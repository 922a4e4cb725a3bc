// Blocking-style TCP client built on a non-blocking socket: every step waits
// with poll() against a deadline, so a stalled peer never holds the caller
// longer than the step's budget. Sends use MSG_NOSIGNAL (no SIGPIPE).
#pragma once

#include "deadline.h"

#include <string>

namespace qdn::platform {

enum class IoStatus { Ok, Timeout, Closed, Error };

class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;

    // Dotted IPv4 address and port; a failed connect is read through SO_ERROR.
    // On failure `stage` names the step ("socket", "address", "connect", "timeout", "so_error").
    bool connect(const std::string& host, int port, const Deadline& deadline, std::string* stage = nullptr,
                 int* error = nullptr);
    // Adopts an accepted descriptor (server side).
    static TcpConnection adopt(int fd);

    // All bytes or failure.
    bool sendAll(const char* data, size_t length, const Deadline& deadline);
    bool sendAll(const std::string& data, const Deadline& deadline) { return sendAll(data.data(), data.size(), deadline); }
    // One byte; Closed when the peer ended the stream.
    IoStatus readByte(char& byte, const Deadline& deadline);
    // Up to `capacity` bytes of whatever is there (waits for at least one).
    IoStatus readSome(char* buffer, size_t capacity, size_t& got, const Deadline& deadline);
    // True when a byte is ready now (does not consume it); used to drain repeats.
    bool peekByte(char& byte);

    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int lastError() const { return lastError_; }

private:
    explicit TcpConnection(int fd) : fd_(fd) {}
    int fd_ = -1;
    int lastError_ = 0;
};

// Loopback or any-address listener for tests and the host simulator.
class TcpListener {
public:
    ~TcpListener();
    // Binds host:port (port 0 = ephemeral) and listens; false on failure.
    bool listen(const std::string& host, int port);
    int port() const { return port_; }
    // Waits for one connection until the deadline; an invalid connection on time-out.
    TcpConnection accept(const Deadline& deadline);
    void close();

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace qdn::platform
