#pragma once
// Copies of request texts for the log with secret members masked.
#include <string>
#include <string_view>
#include <vector>

namespace tiklo::gateway {

enum class MaskKind {
  Whole,    // "****"
  EndsOnly  // first 4 and last 4 characters kept when the value is long enough
};
struct SecretMember {
  const char* name;
  MaskKind kind;
};
// Members of POS requests and server answers that never reach a log in the clear.
extern const std::vector<SecretMember> kSecretMembers;

// The text with the value of every secret member replaced; works on any text,
// JSON or not, so that a request that does not parse is logged masked as well.
std::string MaskSecrets(std::string_view text);

}  // namespace tiklo::gateway
