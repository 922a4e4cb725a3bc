/*
 * Encrypts and decrypts with SEED in CBC mode through the OpenSSL block functions. Each call
 * builds a key schedule, chains 16-byte blocks through the IV or the previous ciphertext block,
 * and wipes the schedule when done. Encryption always adds PKCS#7 padding, and decryption removes
 * it through paddingToStrip.
 */
#include "seed_cbc.h"

// The low-level SEED functions are deprecated in OpenSSL 3 but remain built
// and need no provider (the EVP cipher lives only in the legacy provider).
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/crypto.h>
#include <openssl/seed.h>

#include <algorithm>
#include <stdexcept>

namespace moravkit {
namespace {

// Key schedule that wipes itself: the keys are secrets of the installation.
struct Schedule {
  // The destructor wipes this schedule, and copying is deleted so no unwiped duplicate can exist.
  SEED_KEY_SCHEDULE ks;
  explicit Schedule(const SeedKey& key) { SEED_set_key(key.data(), &ks); }
  ~Schedule() { OPENSSL_cleanse(&ks, sizeof ks); }
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;
};

}  // namespace

std::array<std::uint8_t, kSeedBlock> seedEncryptBlock(const SeedKey& key,
                                                      std::span<const std::uint8_t, kSeedBlock> in) {
  Schedule s(key);
  std::array<std::uint8_t, kSeedBlock> out{};
  SEED_encrypt(in.data(), out.data(), &s.ks);
  return out;
}

std::vector<std::uint8_t> seedCbcEncrypt(const SeedKey& key, const SeedIv& iv,
                                         std::span<const std::uint8_t> plain) {
  // 5 bytes get 11 pad bytes of value 11. 16 bytes get a whole block of 16s, so the output is 32
  // bytes.
  const std::size_t pad = kSeedBlock - plain.size() % kSeedBlock;
  std::vector<std::uint8_t> buffer(plain.begin(), plain.end());
  buffer.insert(buffer.end(), pad, static_cast<std::uint8_t>(pad));

  Schedule s(key);
  std::array<std::uint8_t, kSeedBlock> chain = iv;
  std::vector<std::uint8_t> out(buffer.size());
  for (std::size_t off = 0; off < buffer.size(); off += kSeedBlock) {
    std::array<std::uint8_t, kSeedBlock> block;
    for (std::size_t i = 0; i < kSeedBlock; ++i) block[i] = buffer[off + i] ^ chain[i];
    SEED_encrypt(block.data(), out.data() + off, &s.ks);
    // The ciphertext block just written becomes the chain value for the next block.
    std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(off), kSeedBlock, chain.begin());
  }
  // The padded copy of the plaintext is wiped before it is freed.
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return out;
}

std::size_t paddingToStrip(std::span<const std::uint8_t> decrypted) {
  if (decrypted.empty()) return 0;
  const std::size_t pad = decrypted.back();
  // Only the last byte is checked: a value of 0 or above 16 strips nothing, and the other pad
  // bytes are never compared.
  if (pad < 1 || pad > kSeedBlock || pad > decrypted.size()) return 0;
  return pad;
}

std::vector<std::uint8_t> seedCbcDecrypt(const SeedKey& key, const SeedIv& iv,
                                         std::span<const std::uint8_t> cipher) {
  // An empty cipher decrypts to an empty vector.
  if (cipher.size() % kSeedBlock != 0) throw std::invalid_argument("partial cipher block");
  Schedule s(key);
  std::array<std::uint8_t, kSeedBlock> chain = iv;
  std::vector<std::uint8_t> out(cipher.size());
  for (std::size_t off = 0; off < cipher.size(); off += kSeedBlock) {
    SEED_decrypt(cipher.data() + off, out.data() + off, &s.ks);
    for (std::size_t i = 0; i < kSeedBlock; ++i) out[off + i] ^= chain[i];
    // The chain value must come from the input ciphertext, because out already holds plaintext.
    std::copy_n(cipher.begin() + static_cast<std::ptrdiff_t>(off), kSeedBlock, chain.begin());
  }
  out.resize(out.size() - paddingToStrip(out));
  return out;
}

}  // namespace moravkit
