#pragma once
// Where the listener hands a received POS request: called synchronously on the
// main thread. The receiver may run nested event loops; further connections
// and requests then arrive re-entrantly, and `client` may be closed meanwhile
// (check it with CSslServerSocket::IsClient before using it again).
#include <string>

namespace tiklo::gateway {

class CSslClientSocket;

class ISslEventSink {
 public:
  virtual ~ISslEventSink() = default;
  virtual void OnSslEvent(CSslClientSocket* client, const std::string& payloadUtf8) = 0;
};

}  // namespace tiklo::gateway
