/*
 * Masks secret member values in JSON-like text with one left-to-right scan that copies everything
 * else unchanged. A quoted string followed by a colon counts as a member name, and the value of a
 * listed name becomes "****". The file also holds the XOR-then-Base64 encoding used for log
 * payloads.
 */
#include "agent/server/SecretMask.h"

#include "common/Codec.h"

namespace tiklo::server {

const std::vector<std::string_view> kSecretMembers = {
    "apiKey",        "pinCode",          "otc",          "orvilInfo",   "blockKey",
    "merchantKey",   "approvalCardNo",   "membershipCardNo", "membershipNo", "cardNo",
};

namespace {
constexpr std::string_view kMasked = "****";

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

// End of the string that starts after the opening quote at `i`.
size_t StringEnd(std::string_view s, size_t i) {
  while (i < s.size()) {
    // A backslash skips the character after it, so an escaped quote does not end the string.
    if (s[i] == '\\') {
      i += 2;
      continue;
    }
    if (s[i] == '"') return i;
    ++i;
  }
  return s.size();
}
}  // namespace

std::string MaskSecrets(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      out += s[i++];
      continue;
    }
    size_t end = StringEnd(s, i + 1);
    std::string_view name = s.substr(i + 1, end - i - 1);
    out.append(s.substr(i, end + 1 - i));
    i = end + 1;
    bool secret = false;
    // Names are compared exactly as written between the quotes, escapes included.
    for (auto member : kSecretMembers) secret = secret || name == member;
    if (!secret) continue;
    size_t colon = SkipBlanks(s, i);
    // A listed name with no colon after it is a value, not a member, and stays unchanged.
    if (colon >= s.size() || s[colon] != ':') continue;
    size_t v = SkipBlanks(s, colon + 1);
    out.append(s.substr(i, v - i));
    if (v < s.size() && s[v] == '"') {
      size_t vend = StringEnd(s, v + 1);
      out += '"';
      out += kMasked;
      out += '"';
      i = vend + 1;
    } else {
      // Unquoted values such as numbers, true or null run to the next delimiter, so "pinCode":
      // 1234} becomes "pinCode": ****}.
      size_t vend = v;
      while (vend < s.size() && s[vend] != ',' && s[vend] != '}' && s[vend] != ']' && s[vend] != ' ' && s[vend] != '\n') ++vend;
      out += kMasked;
      i = vend;
    }
  }
  return out;
}

std::string XorBase64(std::string_view text, unsigned char mask) {
  std::string masked(text);
  for (char& c : masked) c = static_cast<char>(static_cast<unsigned char>(c) ^ mask);
  return Base64Encode(masked);
}

}  // namespace tiklo::server
