#include "agent/gateway/LogMasking.h"

namespace tiklo::gateway {

const std::vector<SecretMember> kSecretMembers = {
    {"SignPadWorkKey", MaskKind::Whole},
    {"SignData", MaskKind::Whole},
    {"Barcode", MaskKind::EndsOnly},
};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Masked(std::string_view value, MaskKind kind) {
  if (kind == MaskKind::EndsOnly && value.size() >= 12)
    return std::string(value.substr(0, 4)) + "****" + std::string(value.substr(value.size() - 4));
  return "****";
}

// Masks the value that follows `"name"` at `keyEnd` (just past the closing
// quote of the name). Returns the position to continue the search from.
size_t MaskValueAt(std::string& text, size_t keyEnd, MaskKind kind) {
  size_t i = keyEnd;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size() || text[i] != ':') return keyEnd;
  ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size()) return i;
  if (text[i] == '"') {
    size_t start = i + 1;
    size_t j = start;
    while (j < text.size() && text[j] != '"') j += (text[j] == '\\') ? 2 : 1;
    size_t end = j < text.size() ? j : text.size();
    std::string replacement = Masked(std::string_view(text).substr(start, end - start), kind);
    text.replace(start, end - start, replacement);
    return start + replacement.size();
  }
  // A bare value (number, literal) or the start of an array or object: mask up
  // to the next separator at this level as far as a plain scan can tell.
  size_t j = i;
  int depth = 0;
  while (j < text.size()) {
    char c = text[j];
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
    ++j;
  }
  text.replace(i, j - i, "****");
  return i + 4;
}

}  // namespace

std::string MaskSecrets(std::string_view input) {
  std::string text(input);
  for (const auto& secret : kSecretMembers) {
    std::string key = std::string("\"") + secret.name + "\"";
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) pos = MaskValueAt(text, pos + key.size(), secret.kind);
  }
  return text;
}

}  // namespace tiklo::gateway
