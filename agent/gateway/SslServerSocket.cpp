/*
 * A TLS listener driven by the Qt event loop. Start creates the context, loads certificates, binds
 * a port and watches the listening socket. Each accepted connection gets its own read notifier and
 * deadline timer, both keyed by serial. OnReceive frames the request, HandOver passes it to the
 * sink, and SendData writes one fixed-size record and closes the connection. Closed clients wait
 * in closed_ until Purge runs with no DispatchHold alive, because sinks and PumpWait run nested
 * loops while holding raw client pointers.
 */
#include "agent/gateway/SslServerSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "agent/gateway/ErrorReporter.h"
#include "agent/gateway/ReplyFormat.h"
#include "agent/gateway/ResultCodes.h"
#include "agent/gateway/TlsContext.h"
#include "agent/platform/PumpWait.h"
#include "common/SimpleLog.h"

namespace tiklo::gateway {

namespace {
constexpr int kWriteTimeoutMs = 5000;
// The most unread input CloseClientSocket discards before it closes a connection.
constexpr size_t kDrainLimitBytes = 256 * 1024;
constexpr int kSendWaitMs = 100;
}  // namespace

// Keeps closed clients alive while a handler that may hold one is on the stack.
class CSslServerSocket::DispatchHold {
 public:
  explicit DispatchHold(CSslServerSocket& s) : s_(s) { ++s_.holds_; }
  // The last holder to leave schedules the purge if anything was closed meanwhile;
  // CloseClientSocket schedules none while a hold exists.
  ~DispatchHold() {
    if (--s_.holds_ == 0 && !s_.closed_.empty()) s_.SchedulePurge();
  }

 private:
  CSslServerSocket& s_;
};

CSslClientSocket::CSslClientSocket(CSslServerSocket* owner, std::uint64_t serial, bool urlDecode, size_t maxBytes)
    : owner_(owner), serial_(serial), request_(urlDecode, maxBytes) {}

// Frees only what is still set. CloseClientSocket nulls ssl_ and sets fd_ to -1, so nothing is
// freed twice, while a client dropped in OnAccept releases its socket here.
CSslClientSocket::~CSslClientSocket() {
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
}

// The raw code is padded for the message lookup, so "0001" is looked up as "C0001". The report is
// always marked to be shown.
int ReportStartError(const StartResult& result) {
  ErrorReport report;
  report.kind = kKindAgent;
  report.code = result.code;
  report.message = ResultMessage(DisplayCode(kKindAgent, result.code));
  report.show = true;
  return TikloErrMsg(report);
}

// context_ parents the listener's notifier and the purge call. Replacing it deletes the notifier
// and drops any pending purge.
CSslServerSocket::CSslServerSocket() : context_(std::make_unique<QObject>()) {}

CSslServerSocket::~CSslServerSocket() { Stop(); }

// Each CloseClientSocket call removes its client from clients_, which ends the loop. Clients are
// closed before the TLS context is freed, and closed_ is then emptied at once.
void CSslServerSocket::Stop() {
  while (!clients_.empty()) CloseClientSocket(clients_.front().get());
  closed_.clear();
  context_ = std::make_unique<QObject>();  // drops the listener's notifier
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
  port_ = 0;
}

// The bind address must be a numeric IPv4 or IPv6 address; no name lookup is done. On failure the
// new socket is closed, *why names the failing call, and listenFd_ is left unchanged.
bool CSslServerSocket::Listen(int port, std::string* why) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  const std::string& host = options_.settings.bindAddress;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in6);
  } else {
    *why = "bind address is not a numeric address: " + host;
    return false;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    *why = std::string("bind: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (::listen(fd, kListenBacklog) != 0) {
    *why = std::string("listen: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  // Reads the port back from the socket, so a requested port of 0 stores the port the system
  // picked.
  port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  listenFd_ = fd;
  return true;
}

// Starts from a stopped state, and each failure calls Stop again, so a failed start leaves nothing
// listening. Code "0001" covers context and socket failures; "0002" covers certificates.
StartResult CSslServerSocket::Start(const StartOptions& options) {
  Stop();
  options_ = options;
  StartResult result;

  ctx_ = CreateServerContext(options.settings.minTls);
  if (!ctx_) {
    result.code = kCodeSocketError;
    return result;
  }
  TlsMaterial material;
  if (!ReadTlsMaterial(options.settings, &material) || !LoadCertificates(ctx_, material)) {
    Stop();
    result.code = kCodeCertificateError;
    return result;
  }

  std::string why;
  // An explicit port is tried alone. Otherwise ports[0] is tried, and ports[1] only if that fails.
  if (options.portArgument) {
    if (!Listen(*options.portArgument, &why)) {
      TLOG(LOG_ERROR, "[Start] port %d: %s", *options.portArgument, why.c_str());
      Stop();
      result.code = kCodeSocketError;
      return result;
    }
    TLOG(LOG_INFO, "==========TLS Server Param Port (%s) !!===========", std::to_string(*options.portArgument).c_str());
  } else {
    if (!Listen(options.ports[0], &why)) {
      TLOG(LOG_ERROR, "==========TLS Server Port Fail!! (%d) !!===========", options.ports[0]);
      TLOG(LOG_ERROR, "[Start] %s", why.c_str());
      if (!Listen(options.ports[1], &why)) {
        TLOG(LOG_ERROR, "[Start] port %d: %s", options.ports[1], why.c_str());
        Stop();
        result.code = kCodeSocketError;
        return result;
      }
    }
    TLOG(LOG_INFO, "==========TLS Server Port (%d) !!===========", port_);
  }
  TLOG(LOG_INFO, "[Start] listening on %s port %d, TLS %s or later", options.settings.bindAddress.c_str(), port_,
       TlsFloorName(options.settings.minTls));

  auto* notifier = new QSocketNotifier(listenFd_, QSocketNotifier::Read, context_.get());
  QObject::connect(notifier, &QSocketNotifier::activated, context_.get(), [this] { OnAccept(); });
  result.ok = true;
  result.port = port_;
  return result;
}

void CSslServerSocket::OnAccept() {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    TLOG(LOG_TRACE, "pClient Free!!");
    TLOG(LOG_ERROR, "[OnAccept] Failed to accept new client!!");
    return;
  }
  TLOG(LOG_TRACE, "SSL_new OnAccept!!");
  // Turns off Nagle's delay so the reply record goes out without waiting for more data.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  // Serials only grow, so callbacks keyed by serial never reach a later client that reuses a freed
  // address.
  auto client = std::make_unique<CSslClientSocket>(this, nextSerial_++, options_.urlDecode,
                                                   options_.settings.requestMaxBytes);
  client->fd_ = fd;
  client->ssl_ = SSL_new(ctx_);
  BIO* bio = client->ssl_ ? NewSocketBio(fd) : nullptr;
  // If SSL_new or the BIO fails, the client is destroyed on return and its destructor releases the
  // socket.
  if (!bio) {
    TLOG(LOG_TRACE, "pClient Free!!");
    TLOG(LOG_ERROR, "[OnAccept] Failed to accept new client!! %s", TlsErrorText().c_str());
    return;  // the client's destructor closes the socket
  }
  TLOG(LOG_TRACE, "SSL_new new!!");
  // One BIO serves both directions and belongs to the SSL object from here on; the server
  // handshake runs inside SSL_read.
  SSL_set_bio(client->ssl_, bio, bio);
  SSL_set_accept_state(client->ssl_);
  client->SetTrid("");

  // The notifier and the timer capture the serial, not the pointer, and are their own context
  // objects. A callback after a close finds no client, and destroying them disconnects it.
  const std::uint64_t serial = client->Serial();
  client->notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(client->notifier_.get(), &QSocketNotifier::activated, client->notifier_.get(),
                   [this, serial] { OnReceive(serial); });
  client->deadline_ = std::make_unique<QTimer>();
  client->deadline_->setSingleShot(true);
  QObject::connect(client->deadline_.get(), &QTimer::timeout, client->deadline_.get(),
                   [this, serial] { OnDeadline(serial); });
  client->deadline_->start(options_.settings.requestTimeoutMs);
  clients_.push_back(std::move(client));
}

// Reads until OpenSSL has nothing more for now, the frame becomes Complete, NoMarkers or TooLarge,
// or the peer closes or fails.
void CSslServerSocket::OnReceive(std::uint64_t serial) {
  CSslClientSocket* client = FindClient(serial);
  if (!client) return;
  // Keeps a client closed inside this call, including one the sink closes during HandOver, from
  // being freed before the call returns.
  DispatchHold hold(*this);

  static thread_local char buffer[kReadChunkBytes];
  bool peerClosed = false;
  bool gotData = false;
  int closeError = 0;
  const FrameState before = client->request_.State();
  FrameState state = before;
  while (true) {
    ERR_clear_error();
    std::memset(buffer, 0, sizeof buffer);
    int n = SSL_read(client->ssl_, buffer, sizeof buffer);
    if (n > 0) {
      gotData = true;
      state = client->request_.Append(std::string_view(buffer, static_cast<size_t>(n)));
      if (state != FrameState::Partial && state != FrameState::Empty) break;
      continue;
    }
    int e = SSL_get_error(client->ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
    // A clean close alert leaves tlsBroken_ false, so the close answers with an alert. System and
    // protocol errors set it, so no alert is sent.
    peerClosed = true;
    if (e == SSL_ERROR_SYSCALL) {
      closeError = errno;
      client->tlsBroken_ = true;
    } else if (e == SSL_ERROR_SSL) {
      client->tlsBroken_ = true;
      TLOG(LOG_ERROR, "[OnReceive] TLS error: %s", TlsErrorText().c_str());
    }
    break;
  }

  // Nothing is framed yet, as after handshake bytes alone; keep waiting unless the peer has gone.
  if (state == FrameState::Empty) {
    if (peerClosed) OnClose(serial, closeError);
    return;
  }
  if (gotData)
    TLOG(LOG_DEBUG, "[OnReceive] RecvData Len[%d]", static_cast<int>(client->request_.RawSize()));
  // The first data of a further request after a handed-over one restarts the deadline that the
  // hand-over stopped. A peer that closed mid-frame falls through to the close below.
  if (state == FrameState::Partial) {
    if (before == FrameState::Empty && client->handedOver_)
      client->deadline_->start(options_.settings.requestTimeoutMs);  // a further request on this connection
    if (!peerClosed) return;
  }
  // NoMarkers, TooLarge, or a frame cut short by the peer: the connection is closed with no reply.
  if (state != FrameState::Complete) {
    if (state == FrameState::TooLarge)
      TLOG(LOG_ERROR, "[OnReceive] request larger than %zu bytes", options_.settings.requestMaxBytes);
    TLOG(LOG_ERROR, "[OnReceive] 데이터를 찾을수 없음 !!");
    OnClose(serial, closeError);
    return;
  }
  // The payload is copied and the accumulator reset before the hand-over, so another request can
  // be framed while the sink runs. The stopped deadline and handedOver_ tell OnDeadline the
  // connection now waits for its reply.
  std::string payload = client->request_.Payload();
  client->request_.Reset();
  client->deadline_->stop();
  client->handedOver_ = true;
  HandOver(serial, std::move(payload));
  // A peer that closed right after its request is noticed on the next notification.
}

// Looks the client up again by serial. A payload that fails the UTF-8 check reaches the sink as an
// empty string; with no sink, the connection is closed instead.
void CSslServerSocket::HandOver(std::uint64_t serial, std::string payload) {
  CSslClientSocket* client = FindClient(serial);
  if (!client) return;
  if (!IsValidUtf8(payload)) {
    TLOG(LOG_ERROR, "[OnReceive] request is not UTF-8 text");
    payload.clear();
  }
  TLOG(LOG_DEBUG, "[OnReceive] JsonData Len[%d]", static_cast<int>(payload.size()));
  if (!sink_) {
    TLOG(LOG_ERROR, "[OnReceive] TikloDlg Handle Error!!");
    OnClose(serial, 0);
    return;
  }
  DispatchHold hold(*this);
  sink_->OnSslEvent(client, payload);
}

void CSslServerSocket::OnDeadline(std::uint64_t serial) {
  CSslClientSocket* client = FindClient(serial);
  if (!client) return;
  // A handed-over connection with no new request under way is waiting for its reply and stays
  // open.
  if (client->handedOver_ && client->request_.State() == FrameState::Empty) return;  // waiting for its reply
  TLOG(LOG_ERROR, "[OnReceive] request not complete within %d ms", options_.settings.requestTimeoutMs);
  TLOG(LOG_ERROR, "[OnReceive] 데이터를 찾을수 없음 !!");
  OnClose(serial, ETIMEDOUT);
}

void CSslServerSocket::OnClose(std::uint64_t serial, int error) {
  CSslClientSocket* client = FindClient(serial);
  if (!client) return;
  CloseClientSocket(client);
  TLOG(LOG_DEBUG, "OnClose -------------------- !![%d]", error);
}

// Matches only open clients, so a client in closed_ gives false even while its object still
// exists.
bool CSslServerSocket::IsClient(const CSslClientSocket* client) const {
  if (!client) return false;
  for (const auto& c : clients_)
    if (c.get() == client) return true;
  return false;
}

CSslClientSocket* CSslServerSocket::FindClient(std::uint64_t serial) const {
  for (const auto& c : clients_)
    if (c->Serial() == serial) return c.get();
  return nullptr;
}

std::vector<CSslClientSocket*> CSslServerSocket::Clients() const {
  std::vector<CSslClientSocket*> out;
  for (const auto& c : clients_) out.push_back(c.get());
  return out;
}

// Returns the first open client in clients_ with that TRID. A new client's TRID is empty, so an
// empty `trid` finds a connection that has none yet.
CSslClientSocket* CSslServerSocket::GetTridSocket(const std::string& trid) {
  try {
    for (const auto& c : clients_) {
      if (c->Trid() == trid) {
        TLOG(LOG_DEBUG, "[GetTridSocket] Find and Send Succ !! [%s]", c->Trid().c_str());
        return c.get();
      }
      TLOG(LOG_DEBUG, "[GetTridSocket] Find !! RunTrid[%s] CliTrid[%s]", trid.c_str(), c->Trid().c_str());
    }
  } catch (...) {
    TLOG(LOG_ERROR, "[GetTridSocket] Unknown Exception Occured !!");
  }
  return nullptr;
}

// Unknown or null clients, including one already closed, are ignored. The steps run in order:
// leave the open list, stop notifier and timer, send a close alert only after a finished, unbroken
// handshake, half-close, drain, then close.
void CSslServerSocket::CloseClientSocket(CSslClientSocket* client) {
  try {
    auto it = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.get() == client; });
    if (it == clients_.end()) return;
    std::unique_ptr<CSslClientSocket> owned = std::move(*it);
    clients_.erase(it);
    if (owned->notifier_) owned->notifier_->setEnabled(false);
    if (owned->deadline_) owned->deadline_->stop();
    if (owned->ssl_ && !owned->tlsBroken_ && SSL_is_init_finished(owned->ssl_)) SSL_shutdown(owned->ssl_);
    ::shutdown(owned->fd_, SHUT_WR);
    // Unread input would turn the close into a reset that can destroy the reply in flight.
    char sink[4096];
    size_t drained = 0;
    ssize_t n;
    // Stops at the byte cap, at end of stream, or as soon as nothing is waiting, since
    // MSG_DONTWAIT never blocks.
    while (drained < kDrainLimitBytes && (n = ::recv(owned->fd_, sink, sizeof sink, MSG_DONTWAIT)) > 0)
      drained += static_cast<size_t>(n);
    ::close(owned->fd_);
    owned->fd_ = -1;
    TLOG(LOG_DEBUG, "[CloseClientSocket] Close Trid !![%s]", owned->Trid().c_str());
    SSL_free(owned->ssl_);
    owned->ssl_ = nullptr;
    // The object moves to closed_ instead of being deleted, because a handler up the stack may
    // still hold its pointer.
    closed_.push_back(std::move(owned));
    if (holds_ == 0) SchedulePurge();
  } catch (...) {
    TLOG(LOG_ERROR, "[CloseClientSocket] Unknown Exception Occured !!");
  }
}

void CSslServerSocket::SchedulePurge() {
  if (purgeScheduled_) return;
  purgeScheduled_ = true;
  QTimer::singleShot(0, context_.get(), [this] { Purge(); });
}

// If a hold began before this ran, closed_ is kept, and the end of that hold schedules another
// purge.
void CSslServerSocket::Purge() {
  purgeScheduled_ = false;
  if (holds_ == 0) closed_.clear();
}

bool CSslServerSocket::WriteReply(CSslClientSocket* client, const std::string& text, int* written) {
  *written = -1;
  // The reply must be strictly shorter than the record. A 100-byte reply goes out as 32768 bytes,
  // 32668 of them zero; replies of 32768 bytes or more are refused.
  if (text.size() >= kReplyBytes) {
    TLOG(LOG_ERROR, "[SendData] reply of %zu bytes does not fit the %zu-byte record: not sent", text.size(),
         kReplyBytes);
    return false;
  }
  std::string record(kReplyBytes, '\0');
  std::memcpy(record.data(), text.data(), text.size());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  while (true) {
    ERR_clear_error();
    int n = SSL_write(client->ssl_, record.data(), static_cast<int>(record.size()));
    if (n == static_cast<int>(record.size())) {
      *written = n;
      return true;
    }
    int e = SSL_get_error(client->ssl_, n);
    if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) {
      client->tlsBroken_ = true;
      TLOG(LOG_ERROR, "[SendData] write failed: %s", TlsErrorText().c_str());
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      TLOG(LOG_ERROR, "[SendData] write not finished within %d ms", kWriteTimeoutMs);
      return false;
    }
    // Waits for the direction OpenSSL asked for, for at most what is left of the five seconds.
    pollfd p{client->fd_, static_cast<short>(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

// The connection is closed after the attempt whether or not the write succeeded, so each
// connection carries one reply.
bool CSslServerSocket::SendData(const std::string& text, CSslClientSocket* client) {
  if (!IsClient(client)) {
    TLOG(LOG_ERROR, "[SendData] the connection is closed: not sent");
    return false;
  }
  bool sent = false;
  try {
    int written = -1;
    sent = WriteReply(client, text, &written);
    if (sent)
      TLOG(LOG_DEBUG, "[SendData] Client Send Succ !! [%d][%s]", written, client->Trid().c_str());
    else
      TLOG(LOG_ERROR, "[SendData] Client Send Fail !! [%d][%s]", written, client->Trid().c_str());
  } catch (...) {
    TLOG(LOG_ERROR, "[SendData] Unknown Exception Occured !!");
    sent = false;
  }
  CloseClientSocket(client);
  return sent;
}

bool CSslServerSocket::SendData(const std::string& text, const std::string& trid) {
  CSslClientSocket* target = nullptr;
  for (const auto& c : clients_) {
    if (c->Trid() == trid) {
      target = c.get();
      break;
    }
    TLOG(LOG_DEBUG, "[SendData] Find !! RunTrid[%s] CliTrid[%s]", trid.c_str(), c->Trid().c_str());
  }
  // With no connection for that TRID, nothing is closed and false is returned.
  if (!target) return false;
  const std::uint64_t serial = target->Serial();
  bool sent = false;
  int written = -1;
  try {
    sent = WriteReply(target, text, &written);
  } catch (...) {
    TLOG(LOG_ERROR, "[SendData] Unknown Exception Occured !!");
  }
  if (!sent) {
    TLOG(LOG_ERROR, "[SendData] Find and Send Fail !! [%d][%s]", written, trid.c_str());
    CloseClientSocket(target);
    return false;
  }
  TLOG(LOG_DEBUG, "[SendData] Find and Send Succ !! [%d][%s]", written, trid.c_str());
  {
    // The client may close while PumpWait runs other events, so it is found again by serial; a
    // vanished one is skipped by CloseClientSocket.
    DispatchHold hold(*this);
    PumpWait(kSendWaitMs);
  }
  CloseClientSocket(FindClient(serial));
  return true;
}

// Each failed try closed the connection it found, so a later try reaches only another connection
// with the same TRID. The wait follows every failure, including the last; with retryAttempts_ at
// zero or less, nothing is sent.
bool CSslServerSocket::SendDataRetry(const std::string& text, const std::string& trid) {
  DispatchHold hold(*this);
  for (int attempt = 1; attempt <= retryAttempts_; ++attempt) {
    if (SendData(text, trid)) return true;
    TLOG(LOG_WARN, "[SendData] TRID[%s] not sent, attempt %d of %d", trid.c_str(), attempt, retryAttempts_);
    PumpWait(retryWaitMs_);
  }
  return false;
}

}  // namespace tiklo::gateway
