// Single DES on one 8-byte block through OpenSSL 3. Single DES lives in the
// legacy provider only, so it is fetched from a private library context that
// loads "legacy" together with "default" (the global context stays untouched);
// when legacy is missing, triple DES with three equal keys stands in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qdn::engine {

// Key and block as 16 hexadecimal characters; result as 16 upper-case hex characters.
// nullopt for malformed input or a cipher failure.
std::optional<std::string> desEncryptHex(std::string_view keyHex, std::string_view blockHex);
std::optional<std::string> desDecryptHex(std::string_view keyHex, std::string_view blockHex);

// The same on raw 8-byte key and block.
std::optional<std::string> desBlock(const std::string& key8, const std::string& block8, bool encrypt);

bool isHex16(std::string_view text);
std::string hexUpper(const std::string& bytes);
std::optional<std::string> hexToBytes(std::string_view hex);

}  // namespace qdn::engine
