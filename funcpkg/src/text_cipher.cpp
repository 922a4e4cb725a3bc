/*
 * Wraps the SEED-CBC functions of seed_cbc.h with Base64 text and size limits that keep every
 * result inside a caller's kCipherArea-byte buffer. A key comes either as 16 raw characters or as
 * Base64 that must decode to exactly 16 bytes. Decoded key bytes and decrypted plain text are
 * wiped with OPENSSL_cleanse once they have been copied out.
 */
#include "text_cipher.h"

#include "base64.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace moravkit {

std::optional<SeedKey> keyFromText(std::string_view text) {
  // The characters are taken as bytes with no decoding, and the text must be exactly kSeedBlock
  // long.
  if (text.size() != kSeedBlock) return std::nullopt;
  SeedKey key{};
  std::copy(text.begin(), text.end(), key.begin());
  return key;
}

std::optional<SeedKey> keyFromBase64(std::string_view text) {
  // The length is checked from the text before decoding, and again on the decoded bytes.
  if (base64DecodedLength(text) != static_cast<int>(kSeedBlock)) return std::nullopt;
  auto bytes = base64Decode(text);
  if (!bytes || bytes->size() != kSeedBlock) return std::nullopt;
  SeedKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

int encryptToBase64(std::string_view plain, const SeedKey& key, const SeedIv& iv, char* out) {
  // 1536 cipher bytes encode to 1536 / 3 * 4 = 2048 Base64 characters, exactly kCipherArea.
  if (plain.size() > kMaxPlainBytes) return kCipherError;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(plain.data());
  const auto cipher = seedCbcEncrypt(key, iv, {bytes, plain.size()});
  const std::string text = base64Encode(cipher);
  if (text.size() > kCipherArea) return kCipherError;  // cannot happen with the limit above
  std::memcpy(out, text.data(), text.size());
  return static_cast<int>(text.size());
}

int decryptFromBase64(std::string_view base64, const SeedKey& key, const SeedIv& iv, char* out) {
  // kMaxBase64Input is (2048 + 2) / 3 * 4 = 2732 characters; longer text is refused before
  // decoding.
  if (base64.size() > kMaxBase64Input) return kCipherError;
  auto cipher = base64Decode(base64);
  // The cipher text must be whole kSeedBlock blocks and must fit the area; anything else returns
  // kCipherError.
  if (!cipher || cipher->size() > kCipherArea || cipher->size() % kSeedBlock != 0) return kCipherError;
  auto plain = seedCbcDecrypt(key, iv, *cipher);
  if (!plain.empty()) std::memcpy(out, plain.data(), plain.size());
  // The length is taken before the wipe. An empty plain text writes nothing and returns 0, not
  // kCipherError.
  const int length = static_cast<int>(plain.size());
  OPENSSL_cleanse(plain.data(), plain.size());
  return length;
}

}  // namespace moravkit
