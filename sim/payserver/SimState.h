#pragma once
// What the payment-server simulator remembers and decides: registered POS
// terminals with their API keys, authentications, approvals and their
// cancels. Each endpoint is one function from request JSON to answer JSON.
#include <json/json.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tiklo::sim {

struct SimPos {
  std::string posTid;
  std::string apiKey;
  std::string registrationNumber;
  std::string vanPosTid;
};

struct SimTrade {
  std::string tradeRequestNo;
  std::string tradeNo;
  std::string posTid;
  std::string tradeType;  // APPROVAL or CANCEL (of the authentication)
  std::string pinCode;
  std::string authDatetime;
  long long totalAmount = 0;
  std::string status;  // AUTHENTICATED, APPROVED, CANCELLED, NETWORK_CANCELLED
  std::string approvalNo;
  std::string approvalDatetime;
  long long approvedAmount = 0;
  Json::Value approvalResultList = Json::Value(Json::arrayValue);
};

// Base64 of HMAC-SHA256(apiKey, pinCode + posTid): the request signature.
std::string SimSignature(const std::string& apiKey, const std::string& pinCode, const std::string& posTid);

class SimState {
 public:
  Json::Value Register(const Json::Value& req);
  Json::Value Services(const Json::Value& req);
  Json::Value BizNumberChange(const Json::Value& req);
  Json::Value Authenticate(const Json::Value& req);
  Json::Value Approve(const Json::Value& req);
  Json::Value Cancel(const Json::Value& req);
  Json::Value NetworkCancel(const Json::Value& req);
  Json::Value DongleStatus(const Json::Value& req);

  void AddPos(const SimPos& pos);
  std::optional<SimPos> FindPos(const std::string& posTid) const;
  std::optional<SimTrade> FindTrade(const std::string& tradeRequestNo) const;
  std::optional<SimTrade> FindApproval(const std::string& approvalNo) const;
  std::string LastDongleStatus(const std::string& posTid) const;
  Json::Value Snapshot() const;

 private:
  std::string Next(const char* prefix, int digits);
  // Known POS with a matching signature, else an error answer.
  std::optional<Json::Value> CheckSigned(const Json::Value& req, SimPos* pos) const;

  mutable std::mutex mutex_;
  std::map<std::string, SimPos> pos_;          // by posTid
  std::map<std::string, SimTrade> trades_;     // by tradeRequestNo
  std::map<std::string, std::string> approvals_;  // approvalNo -> tradeRequestNo
  std::map<std::string, std::string> dongleStatus_;
  long long counter_ = 0;
};

// Answer helpers.
Json::Value OkAnswer(const Json::Value& result = Json::Value(Json::objectValue));
Json::Value ErrorAnswer(int code, const std::string& message);

}  // namespace tiklo::sim
