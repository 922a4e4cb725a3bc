#pragma once
// Exchange types of the payment server API and the stages that send them.
#include <string>
#include <vector>

namespace tiklo::server {

enum ExchangeType : int {
  kPosRegister = 300,
  kConfirmService = 301,
  kCertification = 302,
  kApproval = 303,
  kCancel = 304,
  kPayData = 306,  // local text, no endpoint
  kBizNumberChange = 307,
  kDongleStatus = 308,
};

struct ExchangeTypeRow {
  int type;
  const char* tag;
  const char* path;             // empty: no endpoint
  const char* openLine;         // INFO line before sending
  const char* openLineRegister; // the registration stage's variant, or nullptr
  const char* sendLine;         // DEBUG line with the body (308: URL and body)
};
extern const std::vector<ExchangeTypeRow> kExchangeTypes;
// Lines of a type the sender does not serve.
extern const ExchangeTypeRow kUnknownExchange;

const ExchangeTypeRow* FindExchangeType(int type);

// Paths of the calls outside this machinery.
inline constexpr const char* kNetworkCancelPath = "/payment/v1/networkcancel";
inline constexpr const char* kUpdateCheckPath = "/dorvi/posdeploy/updateCheckV1";

// The payment stages that own a sender and a message object.
enum class Stage { Registration, Home, Barcode, CardTag, Confirm };

struct StageRow {
  Stage stage;
  const char* name;
  std::vector<int> types;  // exchange types the stage's sender serves
  bool localParse;         // may parse the local 306 text
  bool validErrorAtDebug;  // "Valid error" written at DEBUG instead of ERROR
  bool maskedRecvLog;      // answers logged masked outside the test environments
};
extern const std::vector<StageRow> kStages;
const StageRow& StageInfo(Stage stage);
bool StageServes(Stage stage, int type);

}  // namespace tiklo::server
