/*
 * Computes the request signature with OpenSSL HMAC over the token and the terminal id, joined with
 * no separator.
 */
#include "agent/server/RequestSignature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/Codec.h"

namespace tiklo::server {

std::string ComputeSignature(const std::string& apiKey, const std::string& token, const std::string& posTid) {
  std::string message = token + posTid;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  // If HMAC fails, the signature is the empty string rather than an error.
  if (!HMAC(EVP_sha256(), apiKey.data(), static_cast<int>(apiKey.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &macLen))
    return {};
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(mac), macLen));
}

}  // namespace tiklo::server
