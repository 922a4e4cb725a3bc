/*
 * Connects to the listener over TLS the way a POS program would. Send builds a client context,
 * connects by IPv4 with socket time-outs, does the handshake, writes the request in pieces with
 * optional delays, and then reads until the peer closes or the time-out passes. Exchange records
 * how far the attempt got (connected, handshake), the TLS version, the received bytes and any
 * error text. Frame and UrlEncode prepare request text, and ParseReply splits the received bytes
 * into a status line, headers and a body.
 */
#include "agent/gateway/PosClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

namespace tiklo::posclient {

namespace {

// Reports the oldest queued OpenSSL error and then clears the rest of the queue, so later calls
// start from an empty queue.
std::string ErrorText() {
  char buf[256];
  unsigned long e = ERR_get_error();
  if (!e) return "no TLS error";
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// Returns 0 for unknown or empty text, in which case Send leaves the maximum version unlimited.
int VersionOf(const std::string& text) {
  if (text == "1.0") return TLS1_VERSION;
  if (text == "1.1") return TLS1_1_VERSION;
  if (text == "1.2") return TLS1_2_VERSION;
  if (text == "1.3") return TLS1_3_VERSION;
  return 0;
}

}  // namespace

std::string Frame(const std::string& json) { return "JSON_DATA=[" + json + "]JSON_END"; }

// Unreserved characters are kept and every other byte becomes %XX in upper-case hex. For example,
// a space becomes %20, and each byte of a multi-byte UTF-8 character is encoded separately.
std::string UrlEncode(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Exchange Send(const ClientOptions& options, const std::vector<std::string>& pieces) {
  Exchange ex;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    ex.error = "SSL_CTX_new: " + ErrorText();
    return ex;
  }
  // A peer that closes without close_notify then ends the read as a normal end of stream instead
  // of an SSL error.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (int v = VersionOf(options.maxTls)) {
    SSL_CTX_set_max_proto_version(ctx, v);
    // When the cap is below 1.2, the floor is lowered to 1.0 and security level 0 is allowed, so
    // that the older protocol versions can actually be negotiated.
    if (v < TLS1_2_VERSION) {
      SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
      SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
  }
  // Peer verification is switched on only when a CA file is given.
  if (!options.caFile.empty()) {
    if (SSL_CTX_load_verify_locations(ctx, options.caFile.c_str(), nullptr) != 1) {
      ex.error = "cannot load " + options.caFile + ": " + ErrorText();
      SSL_CTX_free(ctx);
      return ex;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }

  int fd = -1;
  SSL* ssl = nullptr;
  // `finish` frees whatever has been created so far and returns the Exchange as filled in; every
  // exit after the context is created goes through it.
  auto finish = [&]() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
    SSL_CTX_free(ctx);
    return ex;
  };

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options.port));
  if (inet_pton(AF_INET, options.host.c_str(), &addr.sin_addr) != 1) {
    ex.error = "not an IPv4 address: " + options.host;
    return finish();
  }
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Example: 5000 ms gives {5, 0}, and 1500 ms gives {1, 500000}.
  timeval tv{options.timeoutMs / 1000, (options.timeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ex.error = std::string("connect: ") + std::strerror(errno);
    return finish();
  }
  // `connected` is set only after connect succeeds, so a false value with an error means the TCP
  // step failed.
  ex.connected = true;

  ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (!options.caFile.empty()) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // With a CA file, the certificate must also match the host's IP address.
    X509_VERIFY_PARAM_set1_ip_asc(param, options.host.c_str());
  }
  if (SSL_connect(ssl) != 1) {
    ex.error = "handshake: " + ErrorText();
    return finish();
  }
  ex.handshake = true;
  ex.tlsVersion = SSL_get_version(ssl);

  // The delay comes before every piece except the first. Empty pieces still cause the wait but
  // write nothing, so a caller can insert pure pauses.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && options.pieceDelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(options.pieceDelayMs));
    if (pieces[i].empty()) continue;
    if (SSL_write(ssl, pieces[i].data(), static_cast<int>(pieces[i].size())) <= 0) {
      ex.error = "write: " + ErrorText();
      return finish();
    }
  }

  // The overall deadline is checked only between reads, and each SSL_read may itself block up to
  // the socket time-out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  char buf[16384];
  while (std::chrono::steady_clock::now() < until) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n > 0) {
      ex.bytes.append(buf, static_cast<size_t>(n));
      continue;
    }
    int e = SSL_get_error(ssl, n);
    // A clean close, an end of stream with errno 0, or a TLS error ends reading without setting
    // error text.
    if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0) || e == SSL_ERROR_SSL) break;
    // A socket read time-out means the peer never closed, and it is reported as such.
    if (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ex.error = "no close within the time-out";
      break;
    }
    break;
  }
  return finish();
}

bool ParseReply(const std::string& bytes, Reply* out) {
  // Everything from the first NUL byte onward is ignored.
  std::string text = bytes.substr(0, bytes.find('\0'));
  // The head must end in a blank line made of LF characters only; a reply using CRLF contains no
  // "\n\n", so it makes ParseReply return false.
  size_t headEnd = text.find("\n\n");
  if (headEnd == std::string::npos) return false;
  // The head keeps its final LF, so every head line, including the last, ends with LF for the loop
  // to find.
  std::string head = text.substr(0, headEnd + 1);
  out->body = text.substr(headEnd + 2);
  out->headers.clear();
  size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    size_t eol = head.find('\n', pos);
    std::string line = head.substr(pos, eol - pos);
    pos = eol + 1;
    if (first) {
      out->statusLine = line;
      first = false;
      continue;
    }
    // Lines without ": " are skipped, and when a header name repeats, the last value wins.
    size_t colon = line.find(": ");
    if (colon != std::string::npos) out->headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return true;
}

}  // namespace tiklo::posclient
