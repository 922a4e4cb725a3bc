// SEED text encryption with Base64 inside fixed working areas.
#pragma once

#include "seed_cbc.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace moravkit {

inline constexpr std::size_t kCipherArea = 2048;       // bytes of each working area
inline constexpr std::size_t kMaxCipherBytes = 1536;   // cipher text whose Base64 fills the area
inline constexpr std::size_t kMaxPlainBytes = kMaxCipherBytes - 1;  // plain text must be shorter
inline constexpr std::size_t kMaxBase64Input = (kCipherArea + 2) / 3 * 4;

inline constexpr int kCipherError = -1;

// The 16 characters of a key or vector used as its bytes.
std::optional<SeedKey> keyFromText(std::string_view text);

// A key given as Base64 text that must decode to exactly 16 bytes.
std::optional<SeedKey> keyFromBase64(std::string_view text);

// Writes the Base64 cipher text (no NUL) to out, which holds kCipherArea
// bytes. Returns its length, or kCipherError when plain is too long.
int encryptToBase64(std::string_view plain, const SeedKey& key, const SeedIv& iv, char* out);

// Writes the plain text (no NUL) to out, which holds kCipherArea bytes.
// Returns its length, or kCipherError for malformed or oversized input.
int decryptFromBase64(std::string_view base64, const SeedKey& key, const SeedIv& iv, char* out);

}  // namespace moravkit
