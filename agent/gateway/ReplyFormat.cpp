/*
 * Turns agent results into the reply text the POS reads. Builders for status, short result, event,
 * payment result and network-cancel answer produce styled JSON. BuildBody either returns that JSON
 * or wraps it in a script call named by the TRID, and BuildEnvelope puts the fixed header with the
 * body length in front of it. ResultJson walks kResultMembers in table order, applies each row's
 * rule to the raw value and writes it, leaving out empty values unless the client is a web client.
 */
#include "agent/gateway/ReplyFormat.h"

#include <array>
#include <string_view>

#include "agent/gateway/JsonText.h"
#include "common/Codec.h"
#include "common/SimpleLog.h"

namespace tiklo::gateway {

// Row order is the order the members appear in the result JSON. Rules: CouponAmt "" becomes "0",
// AcmPoint "12.50" becomes "12", and ResEvent is always "End" whatever the value.
const std::vector<ResultMemberRow> kResultMembers = {
    {"TradeMethod", ResultRule::Plain},
    {"ServiceType", ResultRule::Plain},
    {"CouponAmt", ResultRule::ZeroWhenEmpty},
    {"CouponName", ResultRule::Plain},
    {"PointAmt", ResultRule::ZeroWhenEmpty},
    {"PointName", ResultRule::Plain},
    {"PaymentMethodCode", ResultRule::Plain},
    {"InstallmentPeriod", ResultRule::Plain},
    {"TradeBeforeAmount", ResultRule::Plain},
    {"TradeAfterAmount", ResultRule::Plain},
    {"TradeNo", ResultRule::Plain},
    {"TradeDatetime", ResultRule::Plain},
    {"PaymentMethodName", ResultRule::Plain},
    {"ApprovalNo", ResultRule::Plain},
    {"ApprovalDatetime", ResultRule::Plain},
    {"ApprovalAmount", ResultRule::Plain},
    {"ApprovalCompanyCode", ResultRule::Plain},
    {"ApprovalCompanyName", ResultRule::Plain},
    {"VanApprovalCompanyCode", ResultRule::Plain},
    {"VanApprovalCompanyName", ResultRule::Plain},
    {"MerchantKey", ResultRule::Plain},
    {"MerchantName", ResultRule::Plain},
    {"ProductCode", ResultRule::Plain},
    {"ProductName", ResultRule::Plain},
    {"CardNo", ResultRule::Plain},
    {"CardMerchantNo", ResultRule::Plain},
    {"BuyCompanyName", ResultRule::Plain},
    {"BuyCompanyCode", ResultRule::Plain},
    {"BuyTypeName", ResultRule::Plain},
    {"OneCardType", ResultRule::Plain},
    {"AcmPoint", ResultRule::IntegerPart},
    {"AcmUsablePoint", ResultRule::IntegerPart},
    {"AcmCumulationPoint", ResultRule::IntegerPart},
    {"OneCardTypeName", ResultRule::Plain},
    {"NocvmYN", ResultRule::Plain},
    {"SourcePaymentMethodCode", ResultRule::Plain},
    {"TradeRequestNo", ResultRule::Plain},
    {"ResEvent", ResultRule::AlwaysEnd},
    {"CancelDatetime", ResultRule::Plain},
    {"SignImgFilePath", ResultRule::Plain},
    {"TotalTaxfreeAmount", ResultRule::IntegerPart},
    {"TotalTaxableAmount", ResultRule::IntegerPart},
    {"TotalVatAmount", ResultRule::IntegerPart},
    {"TotalServiceAmount", ResultRule::IntegerPart},
    {"DeviceAuthType", ResultRule::Plain},
    {"MainPaymentMethodCode", ResultRule::Plain},
    {"MembershipYN", ResultRule::Plain},
    {"MembershipNo", ResultRule::Plain},
    {"MembershipCardNo", ResultRule::Plain},
    {"SourceResultCode", ResultRule::Plain},
    {"SourceMessage", ResultRule::Plain},
};

namespace {

// Lines end in "\n" only; the one line holding %d gets the body length in bytes.
constexpr std::array<const char*, 6> kEnvelopeHead = {
    "HTTP/1.1 200\n",
    "Content-Type: text/javascript\n",
    "Host: 127.0.0.1\n",
    "Accept: */*\n",
    "User-Agent: QDN TIKLO TEAM : Java Web - NonAxSupport\n",
    "Content-Length: %d\n",
};
// The empty line ends the header, and the body follows directly.
constexpr const char* kEnvelopeTail = "Connection: close\n\n";

// Words that cannot name a function.
constexpr std::array<std::string_view, 46> kReservedWords = {
    "break",     "case",      "catch",    "class",   "const",      "continue", "debugger",  "default",
    "delete",    "do",        "else",     "enum",    "export",     "extends",  "false",     "finally",
    "for",       "function",  "if",       "import",  "in",         "instanceof", "new",     "null",
    "return",    "super",     "switch",   "this",    "throw",      "true",     "try",       "typeof",
    "var",       "void",      "while",    "with",    "yield",      "let",      "static",    "implements",
    "interface", "package",   "private",  "protected", "public",   "await",
};

// ASCII letters, '_' and '$' may start a name; digits may only follow.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; }
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Missing values arrive here as empty strings, so ZeroWhenEmpty covers both missing and empty
// members.
std::string ApplyRule(ResultRule rule, const std::string& value) {
  switch (rule) {
    case ResultRule::Plain: return value;
    case ResultRule::ZeroWhenEmpty: return value.empty() ? "0" : value;
    case ResultRule::IntegerPart: return IntegerPart(value);
    case ResultRule::AlwaysEnd: return "End";
  }
  return value;
}

}  // namespace

// Content-Length counts bytes of the body as given; e.g. a 120-byte body gives "Content-Length:
// 120\n". The extra 200 reserved bytes cover the header lines.
std::string BuildEnvelope(const std::string& body) {
  std::string out;
  out.reserve(body.size() + 200);
  for (const char* line : kEnvelopeHead) {
    if (std::string_view(line).find("%d") != std::string_view::npos)
      out += Format(line, static_cast<int>(body.size()));
    else
      out += line;
  }
  out += kEnvelopeTail;
  out += body;
  return out;
}

// Accepts a dotted path of identifiers. Only the first part is checked against reserved words:
// "cb.done" and "x.if" pass, while "if.x", "1a", "a..b" and "cb." fail.
bool IsScriptFunctionName(const std::string& trid) {
  if (trid.empty()) return false;
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t dot = trid.find('.', start);
    std::string_view part = std::string_view(trid).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || !IsIdentStart(part.front())) return false;
    for (char c : part)
      if (!IsIdentPart(c)) return false;
    if (first) {
      for (auto word : kReservedWords)
        if (part == word) return false;
      first = false;
    }
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

// A non-empty mode returns the bare JSON. An empty mode returns e.g. "cb({...})" for TRID "cb", or
// the bare JSON with a warning when the TRID is not a usable name; the warning logs only its
// length.
std::string BuildBody(const std::string& json, const std::string& mode, const std::string& trid) {
  if (!mode.empty()) return json;
  if (!IsScriptFunctionName(trid)) {
    TLOG(LOG_WARN, "[BuildBody] TRID is no script function name (%zu bytes): reply without the call", trid.size());
    return json;
  }
  return trid + "(" + json + ")";
}

const char* StatusName(StatusKind kind) {
  switch (kind) {
    case StatusKind::Ready: return "Ready";
    case StatusKind::Running: return "Running";
    case StatusKind::Update: return "Update";
  }
  return "";
}

// TikloRunTRID is added only to a Running status and only while a run TRID is set.
std::string StatusJson(StatusKind kind, const std::string& requestTrid, const std::string& runTrid) {
  Json::Value root(Json::objectValue);
  root["Status"] = StatusName(kind);
  root["TikloTRID"] = requestTrid;
  if (kind == StatusKind::Running && !runTrid.empty()) root["TikloRunTRID"] = runTrid;
  return StyledJson(root);
}

std::string CompleteJson(const std::string& code, const std::string& message) {
  Json::Value root(Json::objectValue);
  root["ResCd"] = code;
  root["ResMsg"] = message;
  return StyledJson(root);
}

// Built by hand with CRLF breaks instead of through StyledJson.
std::string EventJson(const std::string& name) { return "{\r\n \"ResEvent\" : \"" + name + "\"\r\n}"; }

std::string EventJson(const std::string& name, const std::string& data) {
  Json::Value root(Json::objectValue);
  root["ResEvent"] = name;
  root["ResEventData"] = data;
  return StyledJson(root);
}

// Non-web clients skip empty members, while web clients get every member, empty ones included.
// Exceptions from Json::Value are logged with the member name and do not reach the caller.
void SetJsonPaymentRootData(Json::Value& root, const char* name, const std::string& value, bool webClient) {
  try {
    if (value.empty() && !webClient) return;
    root[name] = value;
  } catch (...) {
    TLOG(LOG_ERROR, "[SetJsonPaymentRootData] Unknown Exception Occured !! [%s]", name);
  }
}

// rfind with position 0 tests only whether the version starts with the prefix.
std::string DongleCertNo(const std::string& dongleVersion) {
  return dongleVersion.rfind("V1.0S", 0) == 0 ? "###TNFCS-1001001" : "####TNFC-1001001";
}

// Keeps the text before the first '.', or all of it when there is none: "1500.00" gives "1500" and
// ".5" gives "".
std::string IntegerPart(const std::string& text) { return text.substr(0, text.find('.')); }

// An empty error code becomes the ended-without-code result; a success code always gets the fixed
// success message instead of the stored one.
std::string ResultJson(const PaymentResultValues& values, const LastErrorValue& lastError, bool webClient,
                       const std::string& tradeMethod) {
  Json::Value root(Json::objectValue);
  std::string code = lastError.code;
  std::string message = lastError.message;
  if (code.empty()) {
    code = kCodeEndedWithoutCode;
    message = ResultMessage(kCodeEndedWithoutCode);
  } else if (code == kCodeSuccess) {
    message = kSuccessMessage;
  }
  SetJsonPaymentRootData(root, "ResCd", code, webClient);
  SetJsonPaymentRootData(root, "ResMsg", message, webClient);
  for (const auto& row : kResultMembers) {
    auto it = values.members.find(row.name);
    const std::string value = it == values.members.end() ? std::string() : it->second;
    SetJsonPaymentRootData(root, row.name, ApplyRule(row.rule, value), webClient);
  }
  SetJsonPaymentRootData(root, "DongleCertNo", DongleCertNo(values.dongleVersion), webClient);
  // Result lists are added only on success: approvalResultList for an approval, otherwise
  // cancelResultList, and a null list is left out.
  if (code == kCodeSuccess) {
    const bool approval = tradeMethod == "APPROVAL";
    const Json::Value& list = approval ? values.approvalResultList : values.cancelResultList;
    if (!list.isNull()) root[approval ? "approvalResultList" : "cancelResultList"] = list;
  }
  return StyledJson(root);
}

// Uses the same empty-member rule as ResultJson, so a non-web client gets only the members the
// server filled.
std::string NetCancelJson(const NetCancelAnswer& answer, bool webClient) {
  Json::Value root(Json::objectValue);
  SetJsonPaymentRootData(root, "ResCd", answer.resultCode, webClient);
  SetJsonPaymentRootData(root, "ResMsg", answer.message, webClient);
  SetJsonPaymentRootData(root, "SourceResultCode", answer.sourceResultCode, webClient);
  SetJsonPaymentRootData(root, "SourceMessage", answer.sourceMessage, webClient);
  return StyledJson(root);
}

// Unknown types give an empty name, and SendPaymenWinEvent sends nothing for those.
std::string PaymentEventName(int type) {
  switch (type) {
    case kEventEnd: return "End";
    case kEventCardDetect: return "CardDetect";
    case kEventSelect: return "Select";
    case kEventSignPadTimeOut: return "SignPadTimeOut";
    default: return {};
  }
}

}  // namespace tiklo::gateway
