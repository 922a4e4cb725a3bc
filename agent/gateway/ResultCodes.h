#pragma once
// The agent's result codes with their messages, the displayed code and the
// transaction's last error.
#include <string>
#include <string_view>
#include <vector>

namespace tiklo::gateway {

inline constexpr const char* kKindAgent = "C";
inline constexpr const char* kKindServer = "S";

struct ResultCodeRow {
  const char* kind;     // "C", or "" for the success reply "0"
  const char* code;     // as passed to the error routine ("0501")
  const char* message;  // exact text ("%s" where the caller fills in a list)
  bool replyOnly;       // sent to the POS as ResCd/ResMsg, never shown
};
// Every code the agent raises or replies with.
extern const std::vector<ResultCodeRow> kResultCodes;

// Codes the gateway itself uses.
inline constexpr const char* kCodeSocketError = "0001";
inline constexpr const char* kCodeCertificateError = "0002";
inline constexpr const char* kCodeReconnectMismatch = "C0005";
inline constexpr const char* kCodeNetCancelFailed = "C0010";
inline constexpr const char* kCodeEndedWithoutCode = "C0500";
inline constexpr const char* kCodeEndedByPos = "C0501";
inline constexpr const char* kCodeEndedWithNetCancel = "C0504";
inline constexpr const char* kCodeNoNetCancelFile = "C0505";
inline constexpr const char* kCodeSuccess = "0";
inline constexpr const char* kSuccessMessage = "정상처리";

// The row of a code; `displayed` is the kind letter and the padded code
// ("C0501") or "0". nullptr when unknown.
const ResultCodeRow* FindResultCode(std::string_view displayed);
// The message of a code, empty when unknown.
std::string ResultMessage(std::string_view displayed);

// Kind letter and the code padded on the left with zeros to four characters;
// a longer code stays whole ("C" + "501" -> "C0501", "S" + "2003" -> "S2003").
std::string DisplayCode(std::string_view kind, std::string_view code);

struct LastErrorValue {
  std::string code;  // displayed code
  std::string message;
};
// The transaction's last error (process-wide; the payment result reports it).
const LastErrorValue& LastError();
void SetLastError(const std::string& displayedCode, const std::string& message);
void ClearLastError();

}  // namespace tiklo::gateway
