#pragma once
// The scrambled form of the payment result in production logs: the JSON in
// code page 949, each byte combined by exclusive-or with a one-byte value,
// then Base64. Not a protection of the data, only of casual reading.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tiklo::gateway {

std::string ScrambleResult(std::string_view jsonUtf8, std::uint8_t mask);
// nullopt when the text is not Base64.
std::optional<std::string> UnscrambleResult(std::string_view base64, std::uint8_t mask);

// The Base64 text in a log line: between "Enc Data[" and "]", or the whole
// line (trimmed) when it is nothing but Base64. nullopt when neither.
std::optional<std::string> FindScrambledText(std::string_view logLine);

}  // namespace tiklo::gateway
