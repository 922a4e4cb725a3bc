#pragma once
// The local TLS listener for POS programs and its list of client connections,
// driven by the Qt event loop of the main thread.
#include <openssl/ssl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/gateway/GatewaySettings.h"
#include "agent/gateway/SslClientSocket.h"
#include "agent/gateway/SslEventSink.h"

class QObject;

namespace tiklo::gateway {

inline constexpr int kPrimaryPort = 32411;
inline constexpr int kSecondaryPort = 32421;
inline constexpr int kListenBacklog = 5;

struct StartOptions {
  // The program's port argument: only this port is tried.
  std::optional<int> portArgument;
  // Without an argument: the first port, then the second.
  std::array<int, 2> ports = {kPrimaryPort, kSecondaryPort};
  GatewaySettings settings;
  // Web installation: received text is URL-decoded.
  bool urlDecode = false;
};

struct StartResult {
  bool ok = false;
  std::string code;  // "0001" or "0002" on failure (kind "C")
  int port = 0;      // the port listened on
};

// Shows a start failure through TikloErrMsg (kind "C", popup); returns its result.
int ReportStartError(const StartResult& result);

class CSslServerSocket {
 public:
  CSslServerSocket();
  ~CSslServerSocket();
  CSslServerSocket(const CSslServerSocket&) = delete;
  CSslServerSocket& operator=(const CSslServerSocket&) = delete;

  void SetEventSink(ISslEventSink* sink) { sink_ = sink; }
  StartResult Start(const StartOptions& options);
  void Stop();
  int Port() const { return port_; }

  // The first client in acceptance order bound to `trid` (exact comparison).
  CSslClientSocket* GetTridSocket(const std::string& trid);
  // Closes and removes a client; a client not in the list is ignored.
  void CloseClientSocket(CSslClientSocket* client);
  // Writes one 32,768-byte reply and closes the client. True only when every
  // byte was written; a text that does not fit is not sent at all.
  bool SendData(const std::string& text, CSslClientSocket* client);
  // The same to the first client bound to `trid`; false when none is or the write failed.
  bool SendData(const std::string& text, const std::string& trid);
  // SendData to a TRID, up to the retry count, with a pumped wait after each
  // failure so that a reconnecting POS can be accepted and bound meanwhile.
  bool SendDataRetry(const std::string& text, const std::string& trid);
  void SetRetry(int attempts, int waitMs) {
    retryAttempts_ = attempts;
    retryWaitMs_ = waitMs;
  }

  bool IsClient(const CSslClientSocket* client) const;
  CSslClientSocket* FindClient(std::uint64_t serial) const;
  std::vector<CSslClientSocket*> Clients() const;
  size_t ClientCount() const { return clients_.size(); }

 private:
  class DispatchHold;
  bool Listen(int port, std::string* why);
  void OnAccept();
  void OnReceive(std::uint64_t serial);
  void OnDeadline(std::uint64_t serial);
  void OnClose(std::uint64_t serial, int error);
  void HandOver(std::uint64_t serial, std::string payload);
  bool WriteReply(CSslClientSocket* client, const std::string& text, int* written);
  void SchedulePurge();
  void Purge();

  ISslEventSink* sink_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  StartOptions options_;
  std::unique_ptr<QObject> context_;  // owner of the listener's notifier and timers
  std::vector<std::unique_ptr<CSslClientSocket>> clients_;
  // Closed clients, kept until no handler on the stack can still hold them.
  std::vector<std::unique_ptr<CSslClientSocket>> closed_;
  int holds_ = 0;
  bool purgeScheduled_ = false;
  std::uint64_t nextSerial_ = 1;
  int retryAttempts_ = 3;
  int retryWaitMs_ = 100;
};

}  // namespace tiklo::gateway
