/*
 * Tests the SEED block cipher against the RFC vectors, then its CBC mode with padding against
 * OpenSSL's SEED-CBC on random data. Single blocks go through seedEncryptBlock and whole messages
 * through seedCbcEncrypt and seedCbcDecrypt. paddingToStrip decides how many trailing bytes
 * decryption removes.
 */
#include "seed_cbc.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace moravkit {
namespace {

// One known-answer case: a 16-byte key, one plain block and the block it must encrypt to.
struct Vector {
  SeedKey key;
  std::array<std::uint8_t, 16> plain;
  std::array<std::uint8_t, 16> cipher;
};

// RFC 4269, appendix B.
const Vector kRfcVectors[] = {
    {{0}, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
     {0x5E, 0xBA, 0xC6, 0xE0, 0x05, 0x4E, 0x16, 0x68, 0x19, 0xAF, 0xF1, 0xCC, 0x6D, 0x34, 0x6C, 0xDB}},
    {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, {0},
     {0xC1, 0x1F, 0x22, 0xF2, 0x01, 0x40, 0x50, 0x50, 0x84, 0x48, 0x35, 0x97, 0xE4, 0x37, 0x0F, 0x43}},
    {{0x47, 0x06, 0x48, 0x08, 0x51, 0xE6, 0x1B, 0xE8, 0x5D, 0x74, 0xBF, 0xB3, 0xFD, 0x95, 0x61, 0x85},
     {0x83, 0xA2, 0xF8, 0xA2, 0x88, 0x64, 0x1F, 0xB9, 0xA4, 0xE9, 0xA5, 0xCC, 0x2F, 0x13, 0x1C, 0x7D},
     {0xEE, 0x54, 0xD1, 0x3E, 0xBC, 0xAE, 0x70, 0x6D, 0x22, 0x6B, 0xC3, 0x14, 0x2C, 0xD4, 0x0D, 0x4A}},
    {{0x28, 0xDB, 0xC3, 0xBC, 0x49, 0xFF, 0xD8, 0x7D, 0xCF, 0xA5, 0x09, 0xB1, 0x1D, 0x42, 0x2B, 0xE7},
     {0xB4, 0x1E, 0x6B, 0xE2, 0xEB, 0xA8, 0x4A, 0x14, 0x8E, 0x2E, 0xED, 0x84, 0x59, 0x3C, 0x5E, 0xC7},
     {0x9B, 0x9B, 0x7B, 0xFC, 0xD1, 0x81, 0x3C, 0xB9, 0x5D, 0x0B, 0x36, 0x18, 0xF4, 0x0F, 0x51, 0x22}},
};

TEST(SeedCbc, BlockMatchesTheRfcVectors) {
  for (const auto& v : kRfcVectors) EXPECT_EQ(seedEncryptBlock(v.key, v.plain), v.cipher);
}

// With an all-zero IV the first chaining XOR changes nothing, so the first 16 cipher bytes equal
// the single-block result. A 16-byte input still gets a second block made only of padding.
TEST(SeedCbc, FirstCbcBlockUnderAZeroVectorIsTheRfcBlock) {
  for (const auto& v : kRfcVectors) {
    const auto out = seedCbcEncrypt(v.key, SeedIv{}, v.plain);
    ASSERT_EQ(out.size(), 32u);  // a full padding block follows
    EXPECT_TRUE(std::equal(v.cipher.begin(), v.cipher.end(), out.begin()));
    const auto back = seedCbcDecrypt(v.key, SeedIv{}, out);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), v.plain.begin(), v.plain.end()));
  }
}

// Padding always adds 1 to 16 bytes, so n bytes give (n/16 + 1)×16: 15 gives 16, 16 gives 32 and
// 48 gives 64.
TEST(SeedCbc, PaddingAddsOneToSixteenBytes) {
  const SeedKey key{1, 2, 3};
  const SeedIv iv{9, 8, 7};
  for (std::size_t n = 0; n <= 48; ++n) {
    const std::vector<std::uint8_t> plain(n, 0x41);
    const auto cipher = seedCbcEncrypt(key, iv, plain);
    EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16) << n;
    EXPECT_EQ(seedCbcDecrypt(key, iv, cipher), plain) << n;
  }
}

// The last byte is taken as the pad length and stripped only when it is 1 to 16 and fits in the
// data. For example, 0x02 after two 'A's strips 2, while 0x11 and 0x05 strip nothing.
TEST(SeedCbc, PaddingRuleStripsOnlyPlausiblePadLengths) {
  const struct {
    std::vector<std::uint8_t> data;
    std::size_t strip;
  } cases[] = {
      {std::vector<std::uint8_t>(16, 0x10), 16},  // the padding block of an empty text
      {{0x41, 0x41, 0x02, 0x02}, 2},
      {{0x41, 0x00}, 0},                          // zero is no pad length
      {std::vector<std::uint8_t>(32, 0x11), 0},    // longer than a block
      {{0x41, 0x05}, 0},                          // longer than the data
      {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(paddingToStrip(c.data), c.strip);
}

// Decrypting with a different key is expected to return bytes, not to throw.
TEST(SeedCbc, WrongKeyIsNotDetected) {
  const SeedKey key{1}, other{2};
  const std::vector<std::uint8_t> plain(20, 0x55);
  const auto cipher = seedCbcEncrypt(key, SeedIv{}, plain);
  EXPECT_NO_THROW(seedCbcDecrypt(other, SeedIv{}, cipher));
}

// A cipher text must be whole 16-byte blocks; 17 bytes throw std::invalid_argument.
TEST(SeedCbc, PartialBlockIsRefused) {
  const std::vector<std::uint8_t> cipher(17, 0);
  EXPECT_THROW(seedCbcDecrypt(SeedKey{}, SeedIv{}, cipher), std::invalid_argument);
}

// OpenSSL's SEED-CBC (legacy provider, private library context) as reference.
TEST(SeedCbc, AgreesWithOpenSslSeedCbc) {
  // SEED comes from the legacy provider, which is loaded into a private library context so the
  // process-wide default context is left as it was. The default provider is loaded alongside it.
  std::unique_ptr<OSSL_LIB_CTX, void (*)(OSSL_LIB_CTX*)> ctx(OSSL_LIB_CTX_new(), OSSL_LIB_CTX_free);
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(ctx.get(), "legacy");
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(ctx.get(), "default");
  EVP_CIPHER* cipher = legacy != nullptr ? EVP_CIPHER_fetch(ctx.get(), "SEED-CBC", nullptr) : nullptr;
  // Without SEED-CBC, the providers loaded so far are released and the test is skipped rather than
  // failed.
  if (cipher == nullptr) {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (base) OSSL_PROVIDER_unload(base);
    GTEST_SKIP() << "legacy provider not available";
  }
  // A fixed seed gives the same keys, IVs and texts on every run. The lengths cover empty input
  // and the edges around one and two blocks. They also include 1535, which the exports accept
  // while refusing 1536.
  std::mt19937 rng(4269);
  for (int n : {0, 1, 15, 16, 17, 31, 32, 100, 1535}) {
    SeedKey key;
    SeedIv iv;
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    for (auto& b : iv) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(n));
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());

    // The buffer leaves one extra block for the padding that EVP_EncryptFinal_ex writes, and is
    // trimmed to what the two calls produced.
    std::vector<std::uint8_t> expected(plain.size() + 16);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len1 = 0, len2 = 0;
    ASSERT_EQ(EVP_EncryptInit_ex2(c, cipher, key.data(), iv.data(), nullptr), 1);
    ASSERT_EQ(EVP_EncryptUpdate(c, expected.data(), &len1, plain.data(), n), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(c, expected.data() + len1, &len2), 1);
    EVP_CIPHER_CTX_free(c);
    expected.resize(static_cast<std::size_t>(len1 + len2));

    EXPECT_EQ(seedCbcEncrypt(key, iv, plain), expected) << n;
  }
  EVP_CIPHER_free(cipher);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(base);
}

}  // namespace
}  // namespace moravkit
