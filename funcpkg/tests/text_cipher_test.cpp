/*
 * Round-trips text through encryptToBase64 and decryptFromBase64 with fixed key and IV texts. It
 * checks output sizes against 16-byte block padding, the empty case, both length limits, rejection
 * of malformed base64 or cipher text, and which key texts are accepted. Both calls write into a
 * caller buffer of kCipherArea bytes and return the written length or kCipherError.
 */
#include "text_cipher.h"

#include "base64.h"

#include <gtest/gtest.h>

#include <string>

namespace moravkit {
namespace {

// These are dereferenced without a check. That holds only because each text is exactly 16 bytes,
// which keyFromText requires, as the last test shows.
const SeedKey kKey = *keyFromText("@03.LBRQNFZW.49!");
const SeedIv kIv = *keyFromText("ZKM27W9PLVRB514E");

// On failure this returns "<error>" instead of resizing to a negative length, so a failed call
// shows up as a size mismatch in the assertion.
std::string encrypt(const std::string& plain) {
  std::string out(kCipherArea, '\0');
  const int n = encryptToBase64(plain, kKey, kIv, out.data());
  if (n < 0) return "<error>";
  out.resize(static_cast<std::size_t>(n));
  return out;
}

int decrypt(const std::string& text, std::string* plain = nullptr) {
  std::string out(kCipherArea, '\0');
  const int n = decryptFromBase64(text, kKey, kIv, out.data());
  if (plain != nullptr && n >= 0) *plain = out.substr(0, static_cast<std::size_t>(n));
  return n;
}

// Padding always adds at least one byte. For example, 15 bytes pad to 16, which base64 gives as 24
// characters. 16 bytes pad to 32, which gives ceil(32/3)*4 = 44 characters, and 32 bytes pad to
// 48, which gives 64.
TEST(TextCipher, CipherTextSizesFollowThePadding) {
  const struct {
    std::size_t plain;
    std::size_t base64;
  } cases[] = {{0, 24}, {1, 24}, {15, 24}, {16, 44}, {17, 44}, {32, 64}, {kMaxPlainBytes, kCipherArea}};
  for (const auto& c : cases) {
    const std::string plain(c.plain, 'x');
    const std::string text = encrypt(plain);
    EXPECT_EQ(text.size(), c.base64) << c.plain;
    std::string back;
    EXPECT_EQ(decrypt(text, &back), static_cast<int>(c.plain));
    EXPECT_EQ(back, plain);
  }
}

TEST(TextCipher, EmptyTextDecryptsToEmpty) {
  const std::string text = encrypt("");
  ASSERT_EQ(text.size(), 24u);
  std::string back = "unchanged";
  EXPECT_EQ(decrypt(text, &back), 0);
  EXPECT_EQ(back, "");
  EXPECT_EQ(decrypt(""), 0);
}

// One byte over kMaxPlainBytes must return kCipherError before anything is written into the
// kCipherArea buffer.
TEST(TextCipher, TooLongInputIsAnErrorNotAnOverflow) {
  std::string out(kCipherArea, '\0');
  const std::string plain(kMaxPlainBytes + 1, 'x');
  EXPECT_EQ(encryptToBase64(plain, kKey, kIv, out.data()), kCipherError);

  // Largest decryptable input: 2048 cipher bytes (no encryption produces it).
  const std::string largest = base64Encode(std::vector<std::uint8_t>(kCipherArea, 0x5A));
  ASSERT_EQ(largest.size(), kMaxBase64Input);
  EXPECT_GE(decrypt(largest), 0);
  // One block of 16 bytes more than the largest accepted input must be refused by length, even
  // though the base64 itself is well formed.
  const std::string tooLong = base64Encode(std::vector<std::uint8_t>(kCipherArea + 16, 0x5A));
  EXPECT_EQ(decrypt(tooLong), kCipherError);
}

// The cases are a length that is not a multiple of four, an extra "=", characters outside the
// alphabet, and 17 decoded bytes, which are not a whole number of cipher blocks.
TEST(TextCipher, MalformedCipherTextIsAnError) {
  const std::string good = encrypt("hello");
  for (const std::string& bad : {good.substr(1), good + "=", std::string("!!!!") + good.substr(4),
                                 base64Encode(std::vector<std::uint8_t>(17, 1))}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(decrypt(bad), kCipherError);
  }
}

// keyFromText needs exactly 16 bytes of text. keyFromBase64 rejects input one character short,
// other lengths, a character outside the alphabet, and empty text.
TEST(TextCipher, KeyTextsMustBeSixteenBytes) {
  EXPECT_TRUE(keyFromText("0123456789abcdef").has_value());
  for (const char* bad : {"", "0123456789abcde", "0123456789abcdef0"}) EXPECT_FALSE(keyFromText(bad).has_value());

  EXPECT_TRUE(keyFromBase64("MDEyMzQ1Njc4OWFiY2RlZg==").has_value());
  for (const char* bad : {"MDEyMzQ1Njc4OWFiY2RlZg=", "MDEyMzQ1Njc4OWFiY2RlZmc=", "MDEyMzQ1Njc4OWFiY2Rl",
                          "MDEyMzQ1Njc4OWFiY2RlZ!==", ""})
    EXPECT_FALSE(keyFromBase64(bad).has_value()) << bad;
}

}  // namespace
}  // namespace moravkit
