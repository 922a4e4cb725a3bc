#pragma once
// The payment's values from its authentication answer. The stage object
// whose message object received the answer is destroyed after its stage;
// the later approval or cancel (trade request number, auth time, trade
// method and number, payment methods) and the POS result still need them,
// so they are kept here for the running payment. One payment runs at a time,
// on the main thread; the POS request's own values stay with the gateway.
#include <string>

#include "agent/server/ResponseRecords.h"

namespace tiklo::server {

struct PaymentAuthValues {
  std::string signature;  // the request signature last computed
  bool authenticated = false;
  AuthRecord auth;        // the whole answer of the last successful authentication

  // The business name for the barcode and card-tag stages, the merchant name for home.
  const std::string& BusinessName() const { return auth.businessName; }
  void Reset() { *this = PaymentAuthValues{}; }
};

// The running payment's values (reset at every payment start).
PaymentAuthValues& PaymentAuth();

}  // namespace tiklo::server
