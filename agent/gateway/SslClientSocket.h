#pragma once
// One accepted POS connection: its socket, its TLS connection, the TRID it
// waits for and the end-request flag. Owned by the listener.
#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "agent/gateway/RequestFraming.h"

class QSocketNotifier;
class QTimer;

namespace tiklo::gateway {

class CSslServerSocket;

class CSslClientSocket {
 public:
  CSslClientSocket(CSslServerSocket* owner, std::uint64_t serial, bool urlDecode, size_t maxBytes);
  ~CSslClientSocket();
  CSslClientSocket(const CSslClientSocket&) = delete;
  CSslClientSocket& operator=(const CSslClientSocket&) = delete;

  const std::string& Trid() const { return trid_; }
  void SetTrid(const std::string& trid) { trid_ = trid; }
  std::uint32_t EndRequest() const { return endRequest_; }
  void SetEndRequest(std::uint32_t flag) { endRequest_ = flag; }
  // Unique for the listener's lifetime (pointers may be reused, serials not).
  std::uint64_t Serial() const { return serial_; }
  CSslServerSocket* Owner() const { return owner_; }
  // False once closed (the object lives on until no caller can hold it).
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend class CSslServerSocket;

  CSslServerSocket* owner_;
  std::uint64_t serial_;
  std::string trid_;
  std::uint32_t endRequest_ = 0;
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool tlsBroken_ = false;     // a fatal TLS error: no close alert
  bool handedOver_ = false;    // a request went to the sink
  CRequestAccumulator request_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> deadline_;
};

}  // namespace tiklo::gateway
