/*
 * Converts result JSON to scrambled log text and back: code page 949, then a per-byte mask, then
 * Base64, undone step for step when unscrambling. FindScrambledText picks the Base64 out of a log
 * line first.
 */
#include "agent/gateway/ResultScramble.h"

#include "common/Codec.h"

namespace tiklo::gateway {

namespace {
std::string Xor(std::string bytes, std::uint8_t mask) {
  for (char& c : bytes) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ mask);
  return bytes;
}
bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}
}  // namespace

std::string ScrambleResult(std::string_view jsonUtf8, std::uint8_t mask) {
  return Base64Encode(Xor(Utf8ToCp949Lossy(jsonUtf8), mask));
}

std::optional<std::string> UnscrambleResult(std::string_view base64, std::uint8_t mask) {
  auto bytes = Base64Decode(base64);
  if (!bytes) return std::nullopt;
  return Cp949ToUtf8Lossy(Xor(std::move(*bytes), mask));
}

std::optional<std::string> FindScrambledText(std::string_view line) {
  constexpr std::string_view kTag = "Enc Data[";
  size_t at = line.find(kTag);
  // The tagged form is returned without checking that its content is Base64, and a tag with no
  // closing bracket gives nullopt.
  if (at != std::string_view::npos) {
    size_t start = at + kTag.size();
    size_t end = line.find(']', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(start, end - start));
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  // The whole-line form needs a length that is a multiple of four and only Base64 characters; this
  // check accepts "=" at any position.
  if (line.empty() || line.size() % 4 != 0) return std::nullopt;
  for (char c : line)
    if (!IsBase64Char(c)) return std::nullopt;
  return std::string(line);
}

}  // namespace tiklo::gateway
