#pragma once
// A POS side of the wire for tests, tools and benchmarks: one TLS connection,
// one framed request (possibly in several pieces), the whole reply. Plain
// OpenSSL with blocking sockets.
#include <map>
#include <string>
#include <vector>

namespace tiklo::posclient {

inline constexpr size_t kReplyRecordBytes = 32768;

struct ClientOptions {
  std::string host = "127.0.0.1";
  int port = 32411;
  std::string caFile;       // verify the listener against this certificate (empty: no verification)
  std::string maxTls;       // "1.0" .. "1.3" to cap the client's version (empty: no cap)
  int timeoutMs = 10000;    // connect, each write and the whole read
  int pieceDelayMs = 50;    // pause between pieces (separate TLS records)
};

struct Exchange {
  bool connected = false;
  bool handshake = false;
  std::string error;   // why the exchange stopped early
  std::string bytes;   // every byte of application data received until the close
  std::string tlsVersion;
};

// "JSON_DATA=[" + json + "]JSON_END"
std::string Frame(const std::string& json);
// Percent-encodes every byte but letters, digits and "-_.~".
std::string UrlEncode(const std::string& text);

// Connects, sends each piece as its own TLS record, reads until the listener closes.
Exchange Send(const ClientOptions& options, const std::vector<std::string>& pieces);

struct Reply {
  std::string statusLine;
  std::map<std::string, std::string> headers;
  std::string body;
};
// The reply text (up to the first zero byte) split into envelope and body;
// false when the envelope is not there.
bool ParseReply(const std::string& bytes, Reply* out);

}  // namespace tiklo::posclient
