// SEED block cipher (128-bit key and block) in CBC mode with PKCS#7 padding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace moravkit {

inline constexpr std::size_t kSeedBlock = 16;
using SeedKey = std::array<std::uint8_t, kSeedBlock>;
using SeedIv = std::array<std::uint8_t, kSeedBlock>;

// Single block, for checking against published vectors.
std::array<std::uint8_t, kSeedBlock> seedEncryptBlock(const SeedKey& key,
                                                      std::span<const std::uint8_t, kSeedBlock> in);

// Pads with 1 to 16 bytes (a full block when the length is a multiple of 16).
std::vector<std::uint8_t> seedCbcEncrypt(const SeedKey& key, const SeedIv& iv,
                                         std::span<const std::uint8_t> plain);

// Decrypts the whole blocks of cipher (its size must be a multiple of 16) and
// removes the padding when the last byte is a plausible pad length (1..16 and
// not above the length). A wrong key is not detected: implausible padding is
// left in place.
std::vector<std::uint8_t> seedCbcDecrypt(const SeedKey& key, const SeedIv& iv,
                                         std::span<const std::uint8_t> cipher);

// Number of trailing bytes the padding rule removes from decrypted data.
std::size_t paddingToStrip(std::span<const std::uint8_t> decrypted);

}  // namespace moravkit
