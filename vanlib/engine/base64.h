// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qdn::engine {

std::string base64Encode(std::string_view bytes);
// nullopt for characters outside the alphabet or a bad length.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace qdn::engine
