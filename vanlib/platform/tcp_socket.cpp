/*
 * Implements TcpConnection and TcpListener on non-blocking descriptors. Each step tries the system
 * call first and, on EAGAIN or EINTR, waits through waitFor until the caller's Deadline runs out,
 * then tries again. The listener passes accepted descriptors to TcpConnection::adopt, and every
 * failed accept gives a connection whose descriptor is -1. lastError_ records errno only on hard
 * failures, not on time-outs.
 */
#include "tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qdn::platform {
namespace {

// OR-ing into the current flags keeps the other status flags; the result is false if either fcntl
// call fails.
bool setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// 1 ready, 0 time-out, -1 error.
int waitFor(int fd, short events, const Deadline& deadline) {
    // remainingMs() is computed again after each EINTR, so signals do not stretch the deadline; r
    // > 0 also covers POLLERR and POLLHUP, and the next call then reports the error.
    for (;;) {
        pollfd p {fd, events, 0};
        int r = ::poll(&p, 1, deadline.remainingMs());
        if (r > 0) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

TcpConnection::~TcpConnection() { close(); }

// The source gets -1 so that its destructor does not close the descriptor it handed over.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_), lastError_(other.lastError_) {
    other.fd_ = -1;
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        // The current descriptor is closed before this object takes the other one; the self check
        // stops an object from closing its own descriptor.
        close();
        fd_ = other.fd_;
        lastError_ = other.lastError_;
        other.fd_ = -1;
    }
    return *this;
}

// A negative fd gives an object whose isOpen() is false.
TcpConnection TcpConnection::adopt(int fd) {
    if (fd >= 0) setNonBlocking(fd);
    return TcpConnection(fd);
}

bool TcpConnection::connect(const std::string& host, int port, const Deadline& deadline, std::string* stage,
                            int* error) {
    close();
    // Fills the optional outputs and lastError_, then closes; a time-out, for example, gives stage
    // "timeout" with ETIMEDOUT.
    auto fail = [&](const char* what, int err) {
        if (stage) *stage = what;
        if (error) *error = err;
        lastError_ = err;
        close();
        return false;
    };
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    // Only dotted IPv4 literals parse, so host names fail; a port of 0 or 70000 fails here with
    // EINVAL before any socket is created.
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return fail("address", EINVAL);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail("socket", errno);
    if (!setNonBlocking(fd_)) return fail("socket", errno);
    // A non-blocking connect usually returns EINPROGRESS; the real outcome shows up once the
    // socket is writable, and SO_ERROR then holds it, such as ECONNREFUSED under stage "so_error".
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return fail("connect", errno);
        int w = waitFor(fd_, POLLOUT, deadline);
        if (w == 0) return fail("timeout", ETIMEDOUT);
        if (w < 0) return fail("connect", errno);
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return fail("so_error", errno);
        if (soError != 0) return fail("so_error", soError);
    }
    // TCP_NODELAY sends small writes at once; if setting it fails, the connection still goes
    // ahead.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool TcpConnection::sendAll(const char* data, size_t length, const Deadline& deadline) {
    if (fd_ < 0) return false;
    size_t off = 0;
    // Handles partial sends: if 10 bytes are to go and send takes 4 and then reports EAGAIN, the
    // loop waits until the socket is writable and sends the other 6.
    while (off < length) {
        ssize_t n = ::send(fd_, data + off, length - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (waitFor(fd_, POLLOUT, deadline) <= 0) return false;
            continue;
        }
        lastError_ = errno;
        return false;
    }
    return true;
}

IoStatus TcpConnection::readSome(char* buffer, size_t capacity, size_t& got, const Deadline& deadline) {
    got = 0;
    // recv with zero capacity would return 0, which reads as Closed, so this case is reported as
    // Error instead.
    if (fd_ < 0 || capacity == 0) return IoStatus::Error;
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, capacity, 0);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        if (n == 0) return IoStatus::Closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            int w = waitFor(fd_, POLLIN, deadline);
            // A time-out and a poll failure return without changing lastError_.
            if (w == 0) return IoStatus::Timeout;
            if (w < 0) return IoStatus::Error;
            continue;
        }
        lastError_ = errno;
        return IoStatus::Error;
    }
}

IoStatus TcpConnection::readByte(char& byte, const Deadline& deadline) {
    size_t got = 0;
    return readSome(&byte, 1, got, deadline);
}

bool TcpConnection::peekByte(char& byte) {
    if (fd_ < 0) return false;
    // MSG_DONTWAIT keeps this call from waiting, and MSG_PEEK leaves the byte queued; no data, a
    // closed peer and an error all return false.
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

void TcpConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TcpListener::~TcpListener() { close(); }

bool TcpListener::listen(const std::string& host, int port) {
    close();
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
    // The port is cast to 16 bits with no range check; port 0 asks the kernel to choose a port.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The listener becomes non-blocking only after bind and listen succeed, so accept4 below
    // returns EAGAIN instead of blocking; the backlog is 16.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        !setNonBlocking(fd_)) {
        close();
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

TcpConnection TcpListener::accept(const Deadline& deadline) {
    if (fd_ < 0) return TcpConnection::adopt(-1);
    for (;;) {
        // On Linux, accept4 without SOCK_NONBLOCK gives a blocking descriptor, which is why adopt
        // sets O_NONBLOCK.
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return TcpConnection::adopt(fd);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // A time-out and a poll failure both give the same invalid connection.
            if (waitFor(fd_, POLLIN, deadline) <= 0) return TcpConnection::adopt(-1);
            continue;
        }
        return TcpConnection::adopt(-1);
    }
}

void TcpListener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace qdn::platform
