#pragma once
// The text of everything sent to the POS: the HTTP-like envelope, the script
// call form for web clients, and the JSON of each reply and event.
#include <json/json.h>

#include <string>
#include <vector>

#include "agent/gateway/ResultCodes.h"
#include "agent/gateway/ResultValues.h"

namespace tiklo::gateway {

// Every reply is this many bytes of TLS application data, zero-padded.
inline constexpr size_t kReplyBytes = 32768;

// Envelope with LF line ends and the UTF-8 byte length of the body.
std::string BuildEnvelope(const std::string& body);

// A TRID that can stand as a script function name: an identifier, or
// identifiers joined by dots (no reserved word first).
bool IsScriptFunctionName(const std::string& trid);

// The body for a client: the JSON itself for a native client (mode not
// empty); "trid(json)" for a web client. A TRID that is no function name is
// never written into a script: the bare JSON goes out and the log says why.
std::string BuildBody(const std::string& json, const std::string& mode, const std::string& trid);
inline std::string BuildReply(const std::string& json, const std::string& mode, const std::string& trid) {
  return BuildEnvelope(BuildBody(json, mode, trid));
}

enum class StatusKind { Ready, Running, Update };
const char* StatusName(StatusKind kind);

// {"Status", "TikloTRID" and, for Running with a running TRID, "TikloRunTRID"}.
std::string StatusJson(StatusKind kind, const std::string& requestTrid, const std::string& runTrid);
// {"ResCd", "ResMsg"}, both always present.
std::string CompleteJson(const std::string& code, const std::string& message);
// The TCP event without data, in its fixed text (CR LF, one blank indent).
std::string EventJson(const std::string& name);
// The TCP event with data, written by the JSON library.
std::string EventJson(const std::string& name, const std::string& data);

// Sets a member of a reply: only a non-empty value, except for a web client,
// which receives every member.
void SetJsonPaymentRootData(Json::Value& root, const char* name, const std::string& value, bool webClient);

// How a result member is filled.
enum class ResultRule {
  Plain,
  ZeroWhenEmpty,  // empty becomes "0"
  IntegerPart,    // text up to the first "."
  AlwaysEnd,      // "End"
};
struct ResultMemberRow {
  const char* name;
  ResultRule rule;
};
// The members of the payment result besides ResCd, ResMsg, DongleCertNo and the lists.
extern const std::vector<ResultMemberRow> kResultMembers;

std::string DongleCertNo(const std::string& dongleVersion);
std::string IntegerPart(const std::string& text);

// The result record of a payment as JSON text. `tradeMethod` decides which
// result list goes out.
std::string ResultJson(const PaymentResultValues& values, const LastErrorValue& lastError, bool webClient,
                       const std::string& tradeMethod);

struct NetCancelAnswer {
  std::string resultCode;
  std::string message;
  std::string sourceResultCode;
  std::string sourceMessage;
};
std::string NetCancelJson(const NetCancelAnswer& answer, bool webClient);

// The payment event types and the names of their TCP form.
enum PaymentEventType : int {
  kEventEnd = 0,
  kEventCardDetect = 1,
  kEventSelect = 2,
  kEventSignData = 3,
  kEventSignPadTimeOut = 4,
};
// Name of a type's TCP event without data; empty for a type that sends nothing.
std::string PaymentEventName(int type);
inline constexpr const char* kSignDataEventName = "SignData";
inline constexpr int kCopyDataEventBase = 35000;

}  // namespace tiklo::gateway
