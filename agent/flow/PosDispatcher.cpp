/*
 * Routes each POS request by whether a command is already running. When idle, it parses the whole
 * request, records the run TRID and mode, and runs the matching kIdleCommands handler with busy_
 * set. When busy, it parses only the header and serves the barcode, signature, end and reconnect
 * requests of the running payment. Any other command gets a status reply. Replies go through
 * CPosReplier, while Close and Complete touch only sockets the server still lists.
 */
#include "agent/flow/PosDispatcher.h"

#include "agent/flow/CurrentScreen.h"
#include "agent/gateway/GatewayState.h"
#include "agent/gateway/NetworkCancel.h"
#include "agent/gateway/ResultCodes.h"
#include "agent/gateway/ResultValues.h"
#include "common/Environment.h"
#include "common/InstallLayout.h"
#include "common/ProcessControl.h"
#include "common/SimpleLog.h"

namespace tiklo {

using gateway::CSslClientSocket;

namespace {

// Result code sent to the POS when the reader library is missing.
constexpr const char* kReaderMissingCode = "C0003";

// Sets a flag for the duration of a scope; nested scopes keep it set.
class FlagScope {
 public:
  // Restoring the earlier value rather than false matters when scopes nest. For example,
  // DailyMaintenance entered while maintenance_ is already true leaves it true on exit.
  explicit FlagScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = before_; }

 private:
  bool& flag_;
  bool before_;
};

}  // namespace

// Searched in order by exact, case-sensitive command name. The first match logs its line and then
// runs its handler.
const CPosDispatcher::IdleCommand CPosDispatcher::kIdleCommands[] = {
    {"Status", "============= 티클로 프로세스 Alive Check ============= !!!", &CPosDispatcher::OnStatus},
    {"TikloRun", "============= 티클로 결제 시작 ============= !!!", &CPosDispatcher::OnTikloRun},
    {"DailyRun", "============= 티클로 개점 업무 처리 ============= !!!", &CPosDispatcher::OnDailyRun},
    {"DongleUpdateRun", "============= 동글 펌웨어 업그레이드 처리 ============= !!!",
     &CPosDispatcher::OnDongleUpdateRun},
    {"TikloNetworkCancel", "============= 망취소 요청 ============= !!!", &CPosDispatcher::OnNetworkCancel},
};

CPosDispatcher::CPosDispatcher(gateway::CSslServerSocket& server, gateway::CPosReplier& replier,
                               gateway::CPosRequest& record, DispatcherDeps deps)
    : server_(server), replier_(replier), record_(record), deps_(std::move(deps)) {}

void CPosDispatcher::OnSslEvent(CSslClientSocket* client, const std::string& payloadUtf8) {
  Receive_SSL_Event(client, payloadUtf8);
}

// The catch-all keeps a handler's exception from escaping into the socket event path. FlagScope
// destructors still restore busy_ and maintenance_ during unwinding. The return value is always 0.
int CPosDispatcher::Receive_SSL_Event(CSslClientSocket* client, const std::string& payload) {
  try {
    if (busy_)
      BusyPath(client, payload);
    else
      IdlePath(client, payload);
  } catch (...) {
    Log().Print(LOG_ERROR, "[Receive_SSL_Event] Unknown Exception Occured !!");
  }
  return 0;
}

void CPosDispatcher::IdlePath(CSslClientSocket* client, const std::string& payload) {
  // A request that does not read leaves every field empty.
  record_.ParseRequest(payload);
  const std::string cmd = record_.GetField(gateway::kFieldCmd);
  gateway::SetRunTrid(record_.GetField(gateway::kFieldTikloTRID));
  gateway::SetClientMode(record_.GetField(gateway::kFieldTikloMode));
  // Binding the run TRID to this socket is what lets TikloEnd and TikloReConnect find the
  // connection later. The run TRID is set even when the command turns out to be unknown.
  if (server_.IsClient(client)) client->SetTrid(gateway::RunTrid());

  // busy_ is set before the handler runs, so any request reaching Receive_SSL_Event while a
  // handler is still running takes BusyPath.
  FlagScope busy(busy_);
  for (const auto& row : kIdleCommands) {
    if (cmd != row.cmd) continue;
    Log().Print(LOG_INFO, "%s", row.logLine);
    (this->*row.handler)(client);
    return;
  }
  Log().Print(LOG_INFO, "============= 처리할 수 없는 명령어(%s) ============= !!!", cmd.c_str());
  // An unknown idle command is closed without any reply.
  Close(client);
}

void CPosDispatcher::BusyPath(CSslClientSocket* client, const std::string& payload) {
  // Only the header is parsed here; each branch parses the body it needs.
  record_.ParseHeader(payload);
  const std::string cmd = record_.GetField(gateway::kFieldCmd);
  if (cmd == "SendBarcode") {
    // Barcode and signature connections are closed without a reply; the data goes only to the
    // current screen.
    Close(client);
    record_.ParseBarcode(payload);
    CurrentScreen::SendBarcode(record_.GetField(gateway::kFieldBarcode));
  } else if (cmd == "SendSignData") {
    Close(client);
    record_.ParseSign(payload);
    CurrentScreen::SendSign({record_.GetField(gateway::kFieldSignData), record_.GetField(gateway::kFieldSignLen),
                             record_.GetField(gateway::kFieldResult), record_.GetField(gateway::kFieldSignPath),
                             record_.GetField(gateway::kFieldSignEtc)});
  } else if (cmd == "TikloEnd") {
    Close(client);
    // The end mark goes on the socket bound to the run TRID, not on the requesting connection,
    // which is already closed.
    if (CSslClientSocket* target = server_.GetTridSocket(gateway::RunTrid())) target->SetEndRequest(1);
    CurrentScreen::SendEnd();
  } else if (cmd == "TikloReConnect") {
    Reconnect(client);
  } else {
    // Every other command, including Status or a second TikloRun during a run, gets a status
    // reply. The kind is Update while maintenance_ is set, otherwise Running.
    replier_.SendStatus(client, maintenance_ ? gateway::StatusKind::Update : gateway::StatusKind::Running,
                        record_.GetField(gateway::kFieldTikloTRID), record_.GetField(gateway::kFieldTikloMode));
  }
}

void CPosDispatcher::Reconnect(CSslClientSocket* client) {
  const std::string requested = record_.GetField(gateway::kFieldTikloTRID);
  const std::string& runTrid = gateway::RunTrid();
  // On a mismatch the run TRID is kept (clearRunTrid false), so the running payment still reports
  // to its own connection.
  if (requested != runTrid) {
    Complete(client, gateway::kCodeReconnectMismatch, gateway::ResultMessage(gateway::kCodeReconnectMismatch),
             false);
    Log().Print(LOG_ERROR, "Receive_SSL_Event - MisMatch TRID!! req[%s] RunTrid[%s]", requested.c_str(),
                runTrid.c_str());
    return;
  }
  // The new connection becomes the only target: older ones bound to the same
  // TRID are closed, so the result never goes to a dead connection.
  for (CSslClientSocket* other : server_.Clients()) {
    if (other != client && other->Trid() == runTrid) {
      other->SetTrid("");
      server_.CloseClientSocket(other);
    }
  }
  // The connection may have closed meanwhile; a socket the server no longer lists gets no TRID.
  if (server_.IsClient(client)) client->SetTrid(runTrid);
  Log().Print(LOG_INFO, "Receive_SSL_Event - Reconnect Succ!! req[%s] RunTrid[%s]", requested.c_str(),
              runTrid.c_str());
}

void CPosDispatcher::OnStatus(CSslClientSocket* client) {
  replier_.SendStatus(client, gateway::StatusKind::Ready, record_.GetField(gateway::kFieldTikloTRID),
                      record_.GetField(gateway::kFieldTikloMode));
}

void CPosDispatcher::OnTikloRun(CSslClientSocket* client) {
  Log().Quilt(LOG_INFO, "[TIKLO 서비스 시작]", "POS에서 TIKLO 서비스 시작");
  gateway::INetworkCancel& cancel = gateway::NetworkCancel();
  // A net-cancel file left from an earlier payment is deleted when a new payment starts.
  if (cancel.FileExists()) {
    Log().Print(LOG_INFO, "========망취소 파일 삭제 [서비스시작]========= ");
    cancel.DeleteFile();
  }
  // A missing check function counts as a missing library. Complete clears the run TRID.
  // DailyMaintenance then gets a null client, so the POS receives no second reply.
  if (!deps_.readerLibraryPresent || !deps_.readerLibraryPresent()) {
    // No payment can run: say so instead of the success code.
    Complete(client, kReaderMissingCode, gateway::ResultMessage(kReaderMissingCode), true);
    DailyMaintenance(nullptr);
    return;
  }
  // Without a factory the run ends at once through CNoPaymentRun.
  std::unique_ptr<IPaymentRun> run = deps_.paymentRun ? deps_.paymentRun() : std::make_unique<CNoPaymentRun>();
  run->MainStart();
  // The payment-complete step runs before the result values and event state are reset, so it still
  // sees what the run kept.
  replier_.ProcessPaymentComplete();
  Log().Print(LOG_INFO, "==============초기화[RECV]===============");
  gateway::ResetPaymentResult();
  replier_.ResetEventState();
}

void CPosDispatcher::OnDailyRun(CSslClientSocket* client) { DailyMaintenance(client); }

// With a null client no reply is sent, but every other step still runs. The log manager and
// updater are killed before the version check and update steps run.
void CPosDispatcher::DailyMaintenance(CSslClientSocket* client) {
  FlagScope maintenance(maintenance_);
  IMaintenance* seams = deps_.maintenance;
  if (seams) seams->PlaceWaitingUpdater();
  // The POS gets its success reply here, before the firmware dialog, the shop-info reload, the
  // process kills and the update steps.
  if (client) Complete(client, gateway::kCodeSuccess, "", true);
  const bool reader = deps_.readerLibraryPresent && deps_.readerLibraryPresent();
  // The firmware dialog needs the maintenance seam, the reader library and an environment that is
  // not barcode-only.
  if (seams && reader && deps_.env && !deps_.env->IsBarcodeOnly()) seams->RunDongleFirmwareDialog();
  if (deps_.env) deps_.env->GetTikloShopInfo(ShopInfoPath(deps_.installFolder), Log());
  if (deps_.processes) {
    deps_.processes->KillProcess(kLogMgrProgram, 0);
    deps_.processes->KillProcess(kUpdaterProgram, 0);
  }
  if (seams) {
    seams->RunVersionCheckAndLogUpload();
    seams->RunUpdateCommand(false);
  }
}

void CPosDispatcher::OnDongleUpdateRun(CSslClientSocket* client) {
  // This check comes before the FlagScope, so a rejected request never sets maintenance_.
  if (!deps_.readerLibraryPresent || !deps_.readerLibraryPresent()) {
    // Never leave the POS waiting on an open connection.
    Complete(client, kReaderMissingCode, gateway::ResultMessage(kReaderMissingCode), true);
    return;
  }
  FlagScope maintenance(maintenance_);
  if (deps_.maintenance && deps_.env && !deps_.env->IsBarcodeOnly()) deps_.maintenance->RunDongleFirmwareDialog();
  Complete(client, gateway::kCodeSuccess, "", true);
}

void CPosDispatcher::OnNetworkCancel(CSslClientSocket* client) {
  gateway::INetworkCancel& cancel = gateway::NetworkCancel();
  if (!cancel.FileExists()) {
    Log().Print(LOG_INFO, "============== 망취소 파일 미존재 [실패] =============== ");
    Complete(client, gateway::kCodeNoNetCancelFile, gateway::ResultMessage(gateway::kCodeNoNetCancelFile), true);
    return;
  }
  Log().Print(LOG_INFO, "============== 망취소 파일 존재 [요청] =============== ");
  Log().Quilt(LOG_INFO, "[망취소 프로세스]", "망취소 파일 존재. 이전 결제 취소 요청.");
  // Both the send and the parse of the stored answer must succeed; otherwise the POS gets
  // kCodeNetCancelFailed. A resultCode of "0" only changes the log line, and the answer is
  // forwarded either way.
  if (cancel.SendNow() && record_.ParseNetCancelAnswer(cancel.StoredAnswer())) {
    const gateway::NetCancelAnswer answer = gateway::NetCancelAnswerFrom(record_);
    if (answer.resultCode == "0")
      Log().Print(LOG_INFO, "============== 망취소 [성공] =============== ");
    else
      Log().Print(LOG_ERROR, "============== 망취소 [실패] =============== ");
    if (server_.IsClient(client)) replier_.ProcessNetCancelComplete(client, answer);
    // This path does not go through Complete, so it clears the run TRID itself.
    gateway::SetRunTrid("");
    return;
  }
  Log().Print(LOG_ERROR, "============== 망취소 서버오류 [실패] =============== ");
  Complete(client, gateway::kCodeNetCancelFailed, gateway::ResultMessage(gateway::kCodeNetCancelFailed), true);
}

// Sockets the server no longer lists, such as ones already closed, are skipped.
void CPosDispatcher::Close(CSslClientSocket* client) {
  if (server_.IsClient(client)) server_.CloseClientSocket(client);
}

void CPosDispatcher::Complete(CSslClientSocket* client, const std::string& code, const std::string& message,
                              bool clearRunTrid) {
  // When the client is gone, the run TRID is still cleared if asked, so a later request does not
  // match a stale TRID.
  if (server_.IsClient(client)) {
    replier_.ProcessComplete(client, code, message, clearRunTrid);
  } else if (clearRunTrid) {
    gateway::SetRunTrid("");
  }
}

}  // namespace tiklo
