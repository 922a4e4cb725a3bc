#pragma once
// The request signature of authentication, approval, cancel and network
// cancel: Base64 of HMAC-SHA256 keyed with the API key over the payment
// token followed by the POS terminal id.
#include <string>

namespace tiklo::server {

std::string ComputeSignature(const std::string& apiKey, const std::string& token, const std::string& posTid);

}  // namespace tiklo::server
