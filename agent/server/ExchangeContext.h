#pragma once
// What the registration, service-inquiry and authentication exchanges need
// from the rest of the agent: the POS request's values, the reader, the
// registration store and the error reporter.
#include <string>

#include "agent/server/ServerSender.h"
#include "common/Environment.h"

namespace tiklo::server {

// The POS request's values that these exchanges read (the POS gateway owns
// the request record and fills this from it).
struct PosValues {
  std::string vanCode;             // VanCode
  std::string registrationNumber;  // RegistrationNumber
  std::string touchMode;           // TouchMode
  std::string errEndPopYN;         // ErrEndPopYN
  std::string autoPosRegisterYN;   // AutoPosRegisterYN
  std::string tradeMethod;         // TradeMethod: "APPROVAL" or "CANCEL"
  std::string totalAmount;         // TotalAmount (already replaced by ApprovalAmount when below 1)
  std::string productName;         // ProductName
  std::string approvalNo;          // ApprovalNo
  std::string approvalDatetime;    // ApprovalDatetime
  std::string approvalAmount;      // ApprovalAmount
  std::string productList;         // ProductList
  std::string productListFieldCount;  // ProductListFieldCount
};

struct ReaderInfo {
  std::string serial;
  std::string firmwareVersion;
  std::string libraryVersion;
};

// How a failure reaches the user and the POS result (the error reporter).
class IServerErrorSink {
 public:
  virtual ~IServerErrorSink() = default;
  // kind "C" (agent) or "S" (server); `popup` false when the POS asked for none.
  virtual void Report(const std::string& kind, const std::string& code, const std::string& message, bool popup) = 0;
  // The home screen's message line.
  virtual void ShowMessageLine(const std::string& text) = 0;
};

struct ExchangeContext {
  CServerSender& sender;
  const PosValues& pos;
  const ReaderInfo& reader;
  std::string posVersion;
  std::string shopInfoPath;  // TIKLO_SHOPINFO.ini
  ShopInfo& shop;            // the current registration
  IServerErrorSink& errors;
};

// The network error of exchanges without a usable answer.
inline constexpr const char* kNetworkErrorCode = "1025";
inline constexpr const char* kNetworkErrorText =
    "네트워크 오류가 발생 하였습니다. 잠시후 다시 시도하거나 대리점에 문의하세요";

// True unless the POS asked for no screens (TouchMode "HIDE", any case).
bool PopupAllowed(const PosValues& pos);

}  // namespace tiklo::server
