/*
 * Declares CPosDispatcher, the ISslEventSink that receives each decoded request payload from the
 * SSL server. It holds the server, replier and request record by reference, so they must outlive
 * it, and it owns its DispatcherDeps by value. Two flags, busy_ and maintenance_, choose between
 * the idle and busy paths and pick which status a busy request receives.
 */
#pragma once
// The POS command dispatcher: decides from the command and from whether a
// command is already running what the agent does with a request.
#include <functional>
#include <memory>
#include <string>

#include "agent/flow/AgentSeams.h"
#include "agent/gateway/PosReplier.h"
#include "agent/gateway/PosRequest.h"
#include "agent/gateway/SslEventSink.h"
#include "agent/gateway/SslServerSocket.h"

namespace tiklo {

class CEnvironment;
class CProcessControl;

// Any pointer here may be null, and each step that needs it is skipped. An empty
// readerLibraryPresent counts as no library, and an empty paymentRun falls back to CNoPaymentRun.
struct DispatcherDeps {
  std::string installFolder;
  CEnvironment* env = nullptr;
  CProcessControl* processes = nullptr;
  IMaintenance* maintenance = nullptr;
  PaymentRunFactory paymentRun;
  // The reader library file is in the install folder.
  std::function<bool()> readerLibraryPresent;
};

class CPosDispatcher : public gateway::ISslEventSink {
 public:
  CPosDispatcher(gateway::CSslServerSocket& server, gateway::CPosReplier& replier, gateway::CPosRequest& record,
                 DispatcherDeps deps);

  void OnSslEvent(gateway::CSslClientSocket* client, const std::string& payloadUtf8) override;
  int Receive_SSL_Event(gateway::CSslClientSocket* client, const std::string& payload);

  // True while an idle command's handler is running.
  bool Busy() const { return busy_; }
  // True during daily maintenance and the firmware command; busy requests are then answered with
  // the Update status.
  bool InMaintenance() const { return maintenance_; }

 private:
  using IdleHandler = void (CPosDispatcher::*)(gateway::CSslClientSocket*);
  // One row of the idle command table: the command name, the line logged before the handler, and
  // the member to call.
  struct IdleCommand {
    const char* cmd;
    const char* logLine;
    IdleHandler handler;
  };
  static const IdleCommand kIdleCommands[];

  void IdlePath(gateway::CSslClientSocket* client, const std::string& payload);
  void BusyPath(gateway::CSslClientSocket* client, const std::string& payload);

  void OnStatus(gateway::CSslClientSocket* client);
  void OnTikloRun(gateway::CSslClientSocket* client);
  void OnDailyRun(gateway::CSslClientSocket* client);
  void OnDongleUpdateRun(gateway::CSslClientSocket* client);
  void OnNetworkCancel(gateway::CSslClientSocket* client);

  void DailyMaintenance(gateway::CSslClientSocket* client);
  void Reconnect(gateway::CSslClientSocket* client);
  void Close(gateway::CSslClientSocket* client);
  // ProcessComplete only when the client is still open.
  void Complete(gateway::CSslClientSocket* client, const std::string& code, const std::string& message,
                bool clearRunTrid);

  // These are references, not copies; every request parse overwrites the shared record_.
  gateway::CSslServerSocket& server_;
  gateway::CPosReplier& replier_;
  gateway::CPosRequest& record_;
  DispatcherDeps deps_;
  bool busy_ = false;
  bool maintenance_ = false;
};

}  // namespace tiklo
