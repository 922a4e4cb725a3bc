#pragma once
// Payment authentication (302) with the customer's payment token: the same
// request for card tag, barcode, BLE and ORVIL, with the product list for
// approvals and the original approval for cancels.
#include <string>

#include "agent/server/ExchangeContext.h"

namespace tiklo::server {

// Event codes of Authenticate for the process manager.
enum AuthenticateResult : int {
  kAuthOk = 1,
  kAuthNoAnswer = 308,
  kAuthServerError = 309,
};

struct AuthRequestInput {
  std::string token;           // pinCode: app token, barcode or ORVIL block data
  std::string uuid;            // read with the token, else empty
  std::string deviceAuthType;  // "NFC", "BAR" or "BLE"
  std::string serviceType;     // of the service chosen for this payment
  bool orvil = false;
  std::string orvilApiType;    // "01" first, "02" second authentication
  std::string orvilInfo;       // Base64 of the card data read before it
  std::string orvilTradeRequestNo;  // "02": trade request number of the first answer
};

// Builds the request (and computes the signature) into the stage's sender.
void BuildAuthenticationRequest(ExchangeContext& ctx, const AuthRequestInput& in, const std::string& signature);
// 1, 308 (no answer) or 309 (server error, reported). On success the
// answer is kept in PaymentAuth(); on "2003" the registration is deleted.
int Authenticate(ExchangeContext& ctx, const AuthRequestInput& in);

}  // namespace tiklo::server
