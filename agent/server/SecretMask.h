#pragma once
// Log copies of request and answer bodies: secret members (API key, payment
// tokens, card data, keys) are replaced by "****" before a body reaches a log.
#include <string>
#include <string_view>
#include <vector>

namespace tiklo::server {

// Member names whose values are never logged in the clear.
extern const std::vector<std::string_view> kSecretMembers;

// The text with the value of every secret member masked, wherever it stands
// (any nesting); works on text that is not valid JSON as well.
std::string MaskSecrets(std::string_view jsonText);

// The production answer log line's payload: every byte XOR `mask`, then Base64.
std::string XorBase64(std::string_view text, unsigned char mask);

}  // namespace tiklo::server
