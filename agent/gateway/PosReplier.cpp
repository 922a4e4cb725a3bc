/*
 * Builds and sends every reply the agent writes back to a POS connection. Each reply starts as
 * JSON text from the ReplyFormat builders (status, short result, payment result, network-cancel
 * answer or event). BuildReply wraps it with the client mode and a TRID. It is then written either
 * to a given socket or, with retries, to the connection bound to the current run TRID. The payment
 * result path also decides what happens to the network-cancel file: it is deleted after a
 * delivered approval, and sent at once when delivery fails or the POS asked to end. Replies that
 * close a run clear RunTrid afterwards, and lastEventType_ and eventWindowKnown_ hold per-payment
 * event state that ResetEventState restores.
 */
#include "agent/gateway/PosReplier.h"

#include "agent/gateway/GatewayState.h"
#include "agent/gateway/NetworkCancel.h"
#include "agent/gateway/PaymentValues.h"
#include "agent/gateway/ResultScramble.h"
#include "agent/platform/PumpWait.h"
#include "common/Environment.h"
#include "common/SimpleLog.h"

namespace tiklo::gateway {

namespace {
// Milliseconds passed to PumpWait after the short result and network-cancel replies, once the send
// is done and RunTrid has been handled.
constexpr int kAfterReplyWaitMs = 100;
// TradeMethod value that marks an approval; only approvals ever touch the network-cancel file in
// ProcessPaymentComplete.
constexpr const char* kApproval = "APPROVAL";

// Env modes for which LogResult writes the result JSON as is; any other mode, including an empty
// one, logs the scrambled form.
bool IsTestEnvironment(const std::string& mode) { return mode == "T" || mode == "D" || mode == "B"; }
}  // namespace

// Reads indexes 10 to 13 in the order NetCancelAnswer takes them; after a failed
// ParseNetCancelAnswer these fields are empty, so the answer carries empty strings.
NetCancelAnswer NetCancelAnswerFrom(const CPosRequest& record) {
  return {record.GetField(kFieldResultCode), record.GetField(kFieldMessage), record.GetField(kFieldSourceResultCode),
          record.GetField(kFieldSourceMessage)};
}

// Uses the asking request's own mode and TRID, not the run's, so a connection that polls while a
// payment runs gets the answer in its own form; RunTrid is passed only so a Running status can
// name the run in progress.
bool CPosReplier::SendStatus(CSslClientSocket* client, StatusKind kind, const std::string& requestTrid,
                             const std::string& requestMode) {
  std::string json = StatusJson(kind, requestTrid, RunTrid());
  std::string reply = BuildReply(json, requestMode, requestTrid);
  TLOG(LOG_DEBUG, "[ProcessComplete] Data[%s]", reply.c_str());
  return server_.SendData(reply, client);
}

// BuildReply reads RunTrid before clearRunTrid empties it, so the reply still carries the run's
// TRID even when this call ends the run.
bool CPosReplier::ProcessComplete(CSslClientSocket* client, const std::string& code, const std::string& message,
                                  bool clearRunTrid) {
  TLOG(LOG_INFO, "============= 티클로 완료 ============= !!!");
  std::string json = CompleteJson(code, message);
  TLOG(LOG_DEBUG, "[ProcessComplete] Data[%s]", json.c_str());
  std::string reply = BuildReply(json, ClientMode(), RunTrid());
  TLOG(LOG_DEBUG, "[ProcessComplete] Data[%s]", reply.c_str());
  bool sent = server_.SendData(reply, client);
  if (clearRunTrid) SetRunTrid("");
  PumpWait(kAfterReplyWaitMs);
  return sent;
}

// In test modes the plain result JSON goes to both logs; otherwise only its scrambled form with
// mask_ is logged.
void CPosReplier::LogResult(const std::string& json) {
  if (IsTestEnvironment(Env().EnvMode())) {
    TLOG(LOG_INFO, "[ProcessPaymentComplete] Data[%s]", json.c_str());
    Log().Quilt(LOG_INFO, "[TIKLO 결제 완료]", "POS로 결과값 전달: \r\n%s", json.c_str());
    return;
  }
  std::string scrambled = ScrambleResult(json, mask_);
  TLOG(LOG_INFO, "[ProcessPaymentComplete] Enc Data[%s]", scrambled.c_str());
  Log().Quilt(LOG_INFO, "[TIKLO 결제 완료] 암호화", "POS로 결과값 전달: \r\n%s", scrambled.c_str());
}

// Takes one of two paths: an end request pending on the run's connection gets a short ended-by-POS
// answer, otherwise the full payment result is built and sent; both end by clearing RunTrid.
bool CPosReplier::ProcessPaymentComplete() {
  TLOG(LOG_INFO, "=============티클로 결제 완료 ============= !!!");
  const std::string trid = RunTrid();
  const bool approval = Payment().TradeMethod == kApproval;

  CSslClientSocket* target = server_.GetTridSocket(trid);
  // The end-request flag is reset before replying so the same request is not answered twice.
  if (target && target->EndRequest()) {
    TLOG(LOG_INFO, "==============[ProcessPaymentComplete] [POS에서 종료요청처리]=============== ");
    target->SetEndRequest(0);
    // The serial is kept because SendNow may run the event loop; the connection is then looked up
    // again by serial rather than through the old pointer.
    const std::uint64_t serial = target->Serial();
    // Without an approval or without a pending cancel file, the POS only gets the ended-by-POS
    // code.
    if (!approval || !NetworkCancel().FileExists()) {
      return ProcessComplete(target, kCodeEndedByPos, ResultMessage(kCodeEndedByPos), true);
    }
    TLOG(LOG_INFO, "==============망취소 파일 존재 [POS에서 종료요청]=============== ");
    Log().Quilt(LOG_INFO, "[망취소 프로세스]", "망취소 파일 존재. POS에서 종료 요청.");
    NetworkCancel().SendNow();
    // The cancel may have run the event loop: look the connection up again.
    return ProcessComplete(server_.FindClient(serial), kCodeEndedWithNetCancel, ResultMessage(kCodeEndedWithNetCancel),
                           true);
  }

  const PaymentResultValues& values = PaymentResult();
  // A non-empty TradeMethod in the result wins over the request's; e.g. result "" and request
  // "APPROVAL" gives "APPROVAL", which makes ResultJson include approvalResultList.
  auto method = values.members.find("TradeMethod");
  const std::string tradeMethod =
      method != values.members.end() && !method->second.empty() ? method->second : Payment().TradeMethod;
  // An empty client mode is passed as webClient, so every member is written even when empty;
  // LastError is used once and cleared so the next run starts without it.
  std::string json = ResultJson(values, LastError(), ClientMode().empty(), tradeMethod);
  ClearLastError();
  LogResult(json);

  std::string reply = BuildReply(json, ClientMode(), trid);
  // Sent by TRID with retries, not through a socket pointer, so the connection bound to the run is
  // found at send time.
  const bool sent = server_.SendDataRetry(reply, trid);
  // For an approval, delivery makes the cancel file unneeded unless the request set
  // SendNetworkCancelYN to "Y"; a failed delivery sends the cancel at once.
  if (approval) {
    if (sent) {
      if (Payment().SendNetworkCancelYN != "Y" && NetworkCancel().FileExists()) {
        TLOG(LOG_INFO, "========망취소 파일 삭제 [전송성공]========= ");
        NetworkCancel().DeleteFile();
      }
    } else if (NetworkCancel().FileExists()) {
      TLOG(LOG_ERROR, "==============망취소 파일 존재 [전송실패]=============== ");
      Log().Quilt(LOG_ERROR, "[망취소 프로세스]", "망취소 파일 존재. 이전 결제 취소 요청.");
      NetworkCancel().SendNow();
    }
  }
  SetRunTrid("");
  return sent;
}

bool CPosReplier::ProcessNetCancelComplete(CSslClientSocket* client, const NetCancelAnswer& answer) {
  TLOG(LOG_INFO, "============= 망취소 완료 ============= !!!");
  std::string json = NetCancelJson(answer, ClientMode().empty());
  TLOG(LOG_DEBUG, "[ProcessNetCancelComplete] Data[%s]", json.c_str());
  std::string reply = BuildReply(json, ClientMode(), RunTrid());
  TLOG(LOG_DEBUG, "[ProcessNetCancelComplete] Data[%s]", reply.c_str());
  bool sent = server_.SendData(reply, client);
  SetRunTrid("");
  PumpWait(kAfterReplyWaitMs);
  return sent;
}

// A repeat of the last event type is dropped, except CardDetect, which may repeat; lastEventType_
// is updated even when no event is sent because the run is not asynchronous or the client mode is
// empty.
void CPosReplier::SendPaymenWinEvent(int type) {
  try {
    if (type == lastEventType_ && type != kEventCardDetect) return;
    lastEventType_ = type;
    if (Payment().AsyncRunYN != "Y" || ClientMode().empty()) return;
    TLOG(LOG_INFO, "=============티클로 결제중 이벤트(MSG) ============= !!!");
    // OnFindWinHandleDLL and ResetEventState only ever set eventWindowKnown_ to false, so events
    // reach this point and go out over TCP.
    if (eventWindowKnown_) return;  // no event windows on this platform
    TLOG(LOG_INFO, "[SendPaymenWinEvent] Window Handle is NULL !!");
    std::string name = PaymentEventName(type);
    if (!name.empty()) SendPaymentEvent(name);
  } catch (...) {
    TLOG(LOG_ERROR, "[SendPaymenWinEvent] - try~catch!!");
  }
}

// No repeat check here: every call sends a sign-data event with its data.
void CPosReplier::SendPaymenWinEvent(int type, const std::string& data) {
  try {
    lastEventType_ = type;
    if (Payment().AsyncRunYN != "Y" || ClientMode().empty()) return;
    TLOG(LOG_INFO, "=============티클로 결제중 이벤트(MSG) ============= !!!");
    if (eventWindowKnown_) return;
    TLOG(LOG_INFO, "[SendPaymenWinEvent] Window Handle is NULL !!");
    SendPaymentEvent(kSignDataEventName, data);
  } catch (...) {
    TLOG(LOG_ERROR, "[SendPaymenWinEvent] - try~catch!!");
  }
}

bool CPosReplier::SendToRunTrid(const std::string& reply) {
  TLOG(LOG_DEBUG, "[SendPaymentEvent] Data[%s]", reply.c_str());
  return server_.SendDataRetry(reply, RunTrid());
}

// Uses the hand-built EventJson and sends to the run's connection with retries.
bool CPosReplier::SendPaymentEvent(const std::string& name) {
  TLOG(LOG_INFO, "=============티클로 결제중 이벤트(TCP) ============= !!!");
  std::string json = EventJson(name);
  TLOG(LOG_DEBUG, "[ProcessComplete] Data[%s]", json.c_str());
  return SendToRunTrid(BuildReply(json, ClientMode(), RunTrid()));
}

bool CPosReplier::SendPaymentEvent(const std::string& name, const std::string& data) {
  TLOG(LOG_INFO, "=============티클로 결제중 이벤트(TCP) ============= !!!");
  std::string json = EventJson(name, data);
  std::string reply = BuildReply(json, ClientMode(), RunTrid());
  // The debug lines are built only when debug logging is on, and with a placeholder in place of
  // the data.
  if (Log().Enabled(LOG_DEBUG)) {
    // The data is signature data: the log shows its size only.
    std::string shown = EventJson(name, "****(" + std::to_string(data.size()) + " bytes)");
    TLOG(LOG_DEBUG, "[ProcessComplete] Data[%s]", shown.c_str());
    TLOG(LOG_DEBUG, "[SendPaymentEvent] Data[%s]", BuildReply(shown, ClientMode(), RunTrid()).c_str());
  }
  return server_.SendDataRetry(reply, RunTrid());
}

// Leaves eventWindowKnown_ false in every case and only logs the requested window name when one
// was given.
void CPosReplier::OnFindWinHandleDLL() {
  eventWindowKnown_ = false;
  const std::string& wanted = Payment().ReqWinHandle;
  if (!wanted.empty()) TLOG(LOG_INFO, "[OnFindWinHandleDLL] Find Fail!! RECV[%s] !!", wanted.c_str());
}

// lastEventType_ -1 matches no event type, so the first event of a payment is never dropped as a
// repeat.
void CPosReplier::ResetEventState() {
  eventWindowKnown_ = false;
  lastEventType_ = -1;
}

}  // namespace tiklo::gateway
