#pragma once
// The values of the payment that just ended, from which the result record for
// the POS is built: kept by the payment flow, the server exchanges and the
// T-money exchange; reset after each payment.
#include <json/json.h>

#include <map>
#include <string>

namespace tiklo::gateway {

struct PaymentResultValues {
  // Result members by their name in the reply ("ApprovalNo", "AcmPoint", ...).
  std::map<std::string, std::string> members;
  // The result lists of the server's approval or cancel answer, unchanged.
  Json::Value approvalResultList;
  Json::Value cancelResultList;
  // Version text of the connected dongle (for DongleCertNo).
  std::string dongleVersion;
};

PaymentResultValues& PaymentResult();
void ResetPaymentResult();

}  // namespace tiklo::gateway
