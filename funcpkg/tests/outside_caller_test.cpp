// Loads libMORAVKIT.so with dlopen and calls its exports by name, as a POS
// program does. Serial ports are pseudo-terminals named in a settings file.
#include "MORAVKIT.h"

#include "bmp_test_image.h"
#include "test_support.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using moravkit::test::Pty;
using moravkit::test::TempDir;

// Lists the 21 names the library must export, each looked up through dlsym by the first test.
constexpr std::array<const char*, 21> kExports = {
    "ZervEncrypt",        "ZervDecrypt",           "OrimbelEncrypt",         "OrimbelDecrypt",
    "SeedEncryptBase64",  "SeedDecryptBase64",     "CalcCRC_Smartro",        "MPort_PrintMsg",
    "MPort_PrintMsgBlob", "MPort_PrintMsgWithParse", "MPort_PrintMsgTransNull", "MPort_SendMessagePRT",
    "MPort_SetSerialState", "CheckDevice",         "BmpToPrnBlob",           "MakeHexConvert",
    "MakeNullConvert",    "MakeNullConvStr",       "FindProcess",            "GetProcessNameByID",
    "ExitWin"};

// Encodes with OpenSSL's EVP_EncodeBlock. The buffer holds 4 characters per 3 input bytes, rounded
// up, plus the NUL the call writes, and is then cut to the returned length: 16 bytes give 24
// characters.
std::string base64(const std::vector<std::uint8_t>& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// EVP_DecodeBlock counts each '=' as a zero byte, so one byte comes off per trailing '='. For
// example, 44 characters ending in one '=' decode to 33 and leave 32. A negative return means the
// text is not valid base64 and gives an empty vector.
std::vector<std::uint8_t> unbase64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size());
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  if (text.ends_with("==")) size -= 2;
  else if (text.ends_with("=")) size -= 1;
  out.resize(size);
  return out;
}

// Shares one library handle, one temp directory and one pseudo-terminal across the suite. The
// settings file maps COM12 to the pty and LPT1 to an empty file. LPT2 and COM1 point at paths that
// don't exist.
class OutsideCaller : public ::testing::Test {
 protected:
  // MORAVKIT_INI points at the settings file before the library is loaded or called.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    pty_ = new Pty;
    moravkit::test::writeFile(dir_->file("lpt1"), "");
    moravkit::test::writeFile(dir_->file("MORAVKIT.ini"),
                              "[DEVICES]\n"
                              "COM12=" + pty_->path() + "\n"
                              "LPT1=" + dir_->file("lpt1") + "\n"
                              "LPT2=" + dir_->file("missing-printer") + "\n"
                              "COM1=" + dir_->file("missing-port") + "\n");
    ::setenv("MORAVKIT_INI", dir_->file("MORAVKIT.ini").c_str(), 1);
    // RTLD_NOW resolves every symbol at load, so an unresolved reference makes dlopen fail instead
    // of a later call. RTLD_LOCAL keeps the exports out of the global symbol namespace, so they
    // are reached through this handle.
    handle_ = ::dlopen(MORAVKIT_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  }
  // Unloads the library before removing the pty and directory, then clears the variable so later
  // suites see no settings file.
  static void TearDownTestSuite() {
    if (handle_ != nullptr) ::dlclose(handle_);
    delete pty_;
    delete dir_;
    ::unsetenv("MORAVKIT_INI");
  }
  // If dlopen failed, each test stops here with dlerror's message and never calls through a null
  // pointer.
  void SetUp() override { ASSERT_NE(handle_, nullptr) << ::dlerror(); }

  // Looks up an export and casts it to the caller's function-pointer type. A name that doesn't
  // resolve gives null.
  template <class Fn>
  static Fn fn(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(handle_, name));
  }

  static inline void* handle_ = nullptr;
  static inline TempDir* dir_ = nullptr;
  static inline Pty* pty_ = nullptr;
};

// Takes the pointer type from MORAVKIT.h's own declaration of the same name, so each call through
// it uses the header's signature.
#define EXPORT(name) fn<decltype(&::name)>(#name)

TEST_F(OutsideCaller, EveryExportResolvesByName) {
  for (const char* name : kExports) EXPECT_NE(::dlsym(handle_, name), nullptr) << name;
  // An internal helper name is expected not to resolve.
  EXPECT_EQ(::dlsym(handle_, "base64Encode"), nullptr);
}

TEST_F(OutsideCaller, RfcVectorsThroughSeedEncryptBase64) {
  struct Vector {
    std::vector<std::uint8_t> key, plain, cipher;
  };
  const Vector vectors[] = {
      {std::vector<std::uint8_t>(16, 0),
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
       {0x5E, 0xBA, 0xC6, 0xE0, 0x05, 0x4E, 0x16, 0x68, 0x19, 0xAF, 0xF1, 0xCC, 0x6D, 0x34, 0x6C, 0xDB}},
      {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
       std::vector<std::uint8_t>(16, 0),
       {0xC1, 0x1F, 0x22, 0xF2, 0x01, 0x40, 0x50, 0x50, 0x84, 0x48, 0x35, 0x97, 0xE4, 0x37, 0x0F, 0x43}},
      {{0x47, 0x06, 0x48, 0x08, 0x51, 0xE6, 0x1B, 0xE8, 0x5D, 0x74, 0xBF, 0xB3, 0xFD, 0x95, 0x61, 0x85},
       {0x83, 0xA2, 0xF8, 0xA2, 0x88, 0x64, 0x1F, 0xB9, 0xA4, 0xE9, 0xA5, 0xCC, 0x2F, 0x13, 0x1C, 0x7D},
       {0xEE, 0x54, 0xD1, 0x3E, 0xBC, 0xAE, 0x70, 0x6D, 0x22, 0x6B, 0xC3, 0x14, 0x2C, 0xD4, 0x0D, 0x4A}},
      {{0x28, 0xDB, 0xC3, 0xBC, 0x49, 0xFF, 0xD8, 0x7D, 0xCF, 0xA5, 0x09, 0xB1, 0x1D, 0x42, 0x2B, 0xE7},
       {0xB4, 0x1E, 0x6B, 0xE2, 0xEB, 0xA8, 0x4A, 0x14, 0x8E, 0x2E, 0xED, 0x84, 0x59, 0x3C, 0x5E, 0xC7},
       {0x9B, 0x9B, 0x7B, 0xFC, 0xD1, 0x81, 0x3C, 0xB9, 0x5D, 0x0B, 0x36, 0x18, 0xF4, 0x0F, 0x51, 0x22}},
  };
  auto encrypt = EXPORT(SeedEncryptBase64);
  auto decrypt = EXPORT(SeedDecryptBase64);
  // The first CBC block is SEED(plain ^ iv): feed plain ^ iv to get the RFC
  // block. The vector is text, so pick one that leaves no NUL in the input.
  for (const auto& v : vectors) {
    std::string iv, input;
    // Keeps the first candidate IV for which plain ^ iv has no zero byte. The export reads its
    // input as a C string, so a zero byte would end the input early.
    for (const char* candidate : {"ZKM27W9PLVRB514E", "qwertyuiopasdfgh", "0123456789ABCDEF"}) {
      iv = candidate;
      input.clear();
      for (int i = 0; i < 16; ++i) input += static_cast<char>(v.plain[static_cast<std::size_t>(i)] ^ iv[static_cast<std::size_t>(i)]);
      if (input.find('\0') == std::string::npos) break;
    }
    // If all three candidates produced a zero byte, this vector can't be given as text and the
    // test stops.
    ASSERT_EQ(input.find('\0'), std::string::npos);
    const std::string key = base64(v.key);

    char out[MORAVKIT_CIPHER_AREA];
    const int n = encrypt(input.c_str(), out, key.c_str(), iv.c_str());
    ASSERT_EQ(n, 44);  // 16 bytes and a full padding block
    // The decoded output holds the RFC block followed by the padding block, and only the first 16
    // bytes are compared.
    const auto cipher = unbase64(std::string(out, 44));
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_TRUE(std::equal(v.cipher.begin(), v.cipher.end(), cipher.begin()));

    const std::string text(out, 44);
    char back[MORAVKIT_CIPHER_AREA];
    // Decryption removes the padding block and returns the 16 input bytes, which are plain ^ iv,
    // not the RFC plain text.
    ASSERT_EQ(decrypt(text.c_str(), back, key.c_str(), iv.c_str()), 16);
    EXPECT_EQ(std::string(back, 16), input);
  }
}

// Each fixed-key export must match SeedEncryptBase64 byte for byte when given its 16-character key
// as base64 and the same IV text.
TEST_F(OutsideCaller, FixedKeysAreTheDefaultSettings) {
  const struct {
    decltype(&::ZervEncrypt) encrypt;
    decltype(&::ZervDecrypt) decrypt;
    const char* key;
  } pairs[] = {{EXPORT(ZervEncrypt), EXPORT(ZervDecrypt), "@03.LBRQNFZW.49!"},
               {EXPORT(OrimbelEncrypt), EXPORT(OrimbelDecrypt), "@7305NORBELKX&Q!"}};
  auto seed = EXPORT(SeedEncryptBase64);
  for (const auto& p : pairs) {
    const std::string key = base64({p.key, p.key + 16});
    for (const std::string& plain : {std::string(), std::string(16, 'S'), std::string("결제 1,000원")}) {
      char fixed[MORAVKIT_CIPHER_AREA], general[MORAVKIT_CIPHER_AREA], back[MORAVKIT_CIPHER_AREA];
      const int n = p.encrypt(plain.c_str(), fixed);
      // Lengths follow the padding, counted in bytes by plain.size(). Under 16 bytes pads to one
      // block, 24 characters; under 32 pads to two, 44; otherwise three, 64. The empty text gives
      // 24, and 16 'S' bytes give 44.
      ASSERT_EQ(n, plain.size() < 16 ? 24 : plain.size() < 32 ? 44 : 64) << plain;
      ASSERT_EQ(seed(plain.c_str(), general, key.c_str(), "ZKM27W9PLVRB514E"), n);
      EXPECT_EQ(std::string(fixed, static_cast<std::size_t>(n)), std::string(general, static_cast<std::size_t>(n)));
      const std::string text(fixed, static_cast<std::size_t>(n));
      ASSERT_EQ(p.decrypt(text.c_str(), back), static_cast<int>(plain.size()));  // empty text gives 0
      EXPECT_EQ(std::string(back, plain.size()), plain);
    }
  }
}

TEST_F(OutsideCaller, KeyTextOfTwentyThreeCharactersIsRefused) {
  char out[MORAVKIT_CIPHER_AREA];
  // Both directions refuse the 23-character key text with -1. The decrypt input is a well-formed
  // 24-character text, so the key alone causes the refusal.
  EXPECT_EQ(EXPORT(SeedEncryptBase64)("abc", out, "MDEyMzQ1Njc4OWFiY2RlZg=", "ZKM27W9PLVRB514E"), -1);
  EXPECT_EQ(EXPORT(SeedDecryptBase64)("AAAAAAAAAAAAAAAAAAAAAA==", out, "MDEyMzQ1Njc4OWFiY2RlZg=", "ZKM27W9PLVRB514E"), -1);
}

TEST_F(OutsideCaller, CrcCheckValue) {
  // The return is the CRC as an integer, and out receives it as four lowercase hex digits. Five
  // bytes hold them together with the NUL.
  char out[5];
  EXPECT_EQ(EXPORT(CalcCRC_Smartro)(reinterpret_cast<const unsigned char*>("123456789"), 9, out), 0xBB3D);
  EXPECT_STREQ(out, "bb3d");
}

TEST_F(OutsideCaller, CheckDeviceOnPrefixesAndNumbers) {
  // CheckDevice reports 0 only when the mapped device exists: COM12 is the pty and LPT1 is an
  // existing empty file. LPT2 and COM1 are configured but point at paths that don't exist. Only
  // the exact spellings COM, com, LPT and lpt are accepted as prefixes.
  auto check = EXPORT(CheckDevice);
  const struct {
    const char* prefix;
    int number;
    int result;
  } cases[] = {
      {"COM", 12, 0},  {"com", 12, 0},  // the pseudo-terminal configured as COM12
      {"LPT", 1, 0},   {"lpt", 1, 0},
      {"LPT", 0, -1},  {"COM", -1, -1},
      {"LPT", 2, -1},  {"COM", 1, -1},  // configured but missing
      {"PRN", 1, -1},  {"Com", 12, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.prefix, c.number), c.result) << c.prefix << c.number;
}

TEST_F(OutsideCaller, PrintingToASerialPort) {
  // The call must return 1. Afterwards only the speed is checked, because a pseudo-terminal keeps
  // its own framing.
  ASSERT_EQ(EXPORT(MPort_SetSerialState)("COM12", 19200, 2, 7, 0, 0, -2, -2, -2, -1, -1), 1);
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty_->terminal(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));  // framing is fixed on a pseudo-terminal

  // Each writer returns the number of bytes sent, which are read back from the pty's other end.
  // The escape, '@' and "Receipt\n" make 10. The filled template "Total 1,000 won" makes 15.
  EXPECT_EQ(EXPORT(MPort_PrintMsg)("COM12", "\x1B@Receipt\n"), 10);
  EXPECT_EQ(pty_->readAvailable(10), "\x1B@Receipt\n");
  EXPECT_EQ(EXPORT(MPort_PrintMsgWithParse)("com12", "Total {A} won", "{A}", "1,000"), 15);
  EXPECT_EQ(pty_->readAvailable(15), "Total 1,000 won");
  EXPECT_EQ(EXPORT(MPort_PrintMsgTransNull)("COM12", "x~y~", "~"), 4);
  EXPECT_EQ(pty_->readAvailable(4), std::string("xy\0\0", 4));
  const unsigned char blob[] = {0x1D, 0x56, 0x00};
  // The \\.\COM12 spelling reaches the same pty. The zero byte in the blob goes through because an
  // explicit length of 3 is given.
  EXPECT_EQ(EXPORT(MPort_PrintMsgBlob)("\\\\.\\COM12", blob, 3), 3);
  EXPECT_EQ(pty_->readAvailable(3), std::string("\x1DV\0", 3));
  // COM1 is configured, but its path doesn't exist, so printing fails with -1.
  EXPECT_EQ(EXPORT(MPort_PrintMsg)("COM1", "x"), -1);
  EXPECT_EQ(EXPORT(MPort_SendMessagePRT)(), 1);
}

TEST_F(OutsideCaller, BitmapToPrinterImage) {
  const std::string path = dir_->file("logo.bmp");
  moravkit::test::writeFile(path, moravkit::test::makeBmp({"#", "."}));
  unsigned char out[64];
  std::memset(out, 0xEE, sizeof out);
  // out is prefilled with 0xEE and 13 bytes are compared after a return of 12, so the byte after
  // the written image must be 0 as well.
  ASSERT_EQ(EXPORT(BmpToPrnBlob)(1, path.c_str(), out, sizeof out), 12);
  const unsigned char expected[] = {0x1D, 0x2A, 1, 1, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
  // Mode 2 answers -9 even for a readable bitmap.
  EXPECT_EQ(EXPORT(BmpToPrnBlob)(2, path.c_str(), out, sizeof out), -9);
}

TEST_F(OutsideCaller, StringConverters) {
  char out[16];
  ASSERT_EQ(EXPORT(MakeHexConvert)("A$$41B", out), 3);
  EXPECT_EQ(std::string(out, 3), "AAB");
  const char source[] = {'1', '\0', '2'};
  // The NUL in the middle of the three bytes becomes a space, and the call returns 1. With "--" in
  // its place the length is 3 - 1 + 2 = 4.
  EXPECT_EQ(EXPORT(MakeNullConvert)(source, out, 3, ' '), 1);
  EXPECT_EQ(std::string(out, 3), "1 2");
  EXPECT_EQ(EXPORT(MakeNullConvStr)(source, out, 3, "--"), 4);
  EXPECT_EQ(std::string(out, 4), "1--2");
}

TEST_F(OutsideCaller, ProcessLookups) {
  char name[MORAVKIT_NAME_AREA];
  // The name expected for the test's own pid is this test binary's file name. A name that no
  // process has gives 0.
  ASSERT_EQ(EXPORT(GetProcessNameByID)(static_cast<int>(::getpid()), name), 1);
  EXPECT_STREQ(name, "moravkit_outside_caller_test");
  EXPECT_EQ(EXPORT(FindProcess)("no-such-program-here"), 0);
}

}  // namespace
