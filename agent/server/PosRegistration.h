#pragma once
// Registering the POS with the payment server (exchange 300).
#include <string>

#include "agent/server/ExchangeContext.h"

namespace tiklo::server {

// Sends the registration; on success keeps and stores posTid and apiKey with
// the entered numbers. False after reporting the error.
bool RegisterPos(ExchangeContext& ctx, const std::string& registrationNumber, const std::string& vanPosTid);

}  // namespace tiklo::server
