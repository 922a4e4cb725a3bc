// Standard Base64 ("=" padding, no line breaks), strict on decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moravkit {

std::string base64Encode(std::span<const std::uint8_t> data);

// Empty optional when the text is not canonical Base64: length not a multiple
// of 4, a character outside the alphabet, or "=" anywhere but at the end.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// Decoded size by the key-text rule: length / 4 * 3, minus one per trailing
// "="; -1 when the length is not a multiple of 4.
int base64DecodedLength(std::string_view text);

}  // namespace moravkit
