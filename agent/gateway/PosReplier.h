#pragma once
// Everything the agent sends to the POS: the status reply, the short result
// replies, the payment result, the network-cancel result and the payment
// events. The dispatcher and the payment flow call these.
#include <cstdint>
#include <string>

#include "agent/gateway/PosRequest.h"
#include "agent/gateway/ReplyFormat.h"
#include "agent/gateway/SslServerSocket.h"

namespace tiklo::gateway {

// The four members of the server's network-cancel answer as the request record read them.
NetCancelAnswer NetCancelAnswerFrom(const CPosRequest& record);

class CPosReplier {
 public:
  // `resultLogMask`: the one-byte value of the scrambled result log.
  explicit CPosReplier(CSslServerSocket& server, std::uint8_t resultLogMask = GatewaySettings().resultLogMask)
      : server_(server), mask_(resultLogMask) {}

  void SetResultLogMask(std::uint8_t mask) { mask_ = mask; }

  // Status to the requesting connection, in the form of that request's own
  // TikloMode and TikloTRID.
  bool SendStatus(CSslClientSocket* client, StatusKind kind, const std::string& requestTrid,
                  const std::string& requestMode);
  bool ProcessComplete(CSslClientSocket* client, const std::string& code, const std::string& message,
                       bool clearRunTrid);
  // The payment result (or the end-request answer) to the connection bound to RunTrid.
  bool ProcessPaymentComplete();
  bool ProcessNetCancelComplete(CSslClientSocket* client, const NetCancelAnswer& answer);

  void SendPaymenWinEvent(int type);
  void SendPaymenWinEvent(int type, const std::string& data);
  bool SendPaymentEvent(const std::string& name);
  bool SendPaymentEvent(const std::string& name, const std::string& data);

  // Looks for the POS event window named by ReqWinHandle. There is no such
  // window on this platform: events always take the TCP form.
  void OnFindWinHandleDLL();
  // Per-payment reset of the event window and the last event type.
  void ResetEventState();
  int LastEventType() const { return lastEventType_; }

 private:
  bool SendToRunTrid(const std::string& reply);
  void LogResult(const std::string& json);

  CSslServerSocket& server_;
  std::uint8_t mask_;
  int lastEventType_ = -1;
  bool eventWindowKnown_ = false;
};

}  // namespace tiklo::gateway
