// The exported functions called in-process: argument checks and result codes.
#include "MORAVKIT.h"

#include "shutdown.h"
#include "test_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace moravkit {
namespace {

using test::readFile;
using test::TempDir;

// A null argument is expected to give -1 from most exports. MPort_SetSerialState, MakeHexConvert,
// MakeNullConvert, FindProcess and GetProcessNameByID give 0 instead, so a caller has to know
// which failure value each export uses.
TEST(Exports, NullPointersGiveErrorCodes) {
  char out[MORAVKIT_CIPHER_AREA];
  const char* key = "MDEyMzQ1Njc4OWFiY2RlZg==";
  const char* iv = "0123456789abcdef";
  EXPECT_EQ(ZervEncrypt(nullptr, out), -1);
  EXPECT_EQ(ZervEncrypt("x", nullptr), -1);
  EXPECT_EQ(ZervDecrypt(nullptr, out), -1);
  EXPECT_EQ(OrimbelEncrypt(nullptr, out), -1);
  EXPECT_EQ(OrimbelDecrypt(nullptr, out), -1);
  EXPECT_EQ(SeedEncryptBase64(nullptr, out, key, iv), -1);
  EXPECT_EQ(SeedEncryptBase64("x", out, nullptr, iv), -1);
  EXPECT_EQ(SeedEncryptBase64("x", out, key, nullptr), -1);
  EXPECT_EQ(SeedDecryptBase64(nullptr, out, key, iv), -1);
  EXPECT_EQ(CalcCRC_Smartro(nullptr, 3, out), -1);
  EXPECT_EQ(MPort_PrintMsg(nullptr, "x"), -1);
  EXPECT_EQ(MPort_PrintMsg("file", nullptr), -1);
  EXPECT_EQ(MPort_PrintMsgBlob("file", nullptr, 3), -1);
  EXPECT_EQ(MPort_PrintMsgWithParse(nullptr, "x", "a", "b"), -1);
  EXPECT_EQ(MPort_PrintMsgTransNull(nullptr, "x", "a"), -1);
  EXPECT_EQ(MPort_SetSerialState(nullptr, 9600, 0, 8, 0, -2, -2, -2, -2, -2, -2), 0);
  EXPECT_EQ(CheckDevice(nullptr, 1), -1);
  EXPECT_EQ(BmpToPrnBlob(1, nullptr, reinterpret_cast<unsigned char*>(out), 10), -1);
  EXPECT_EQ(MakeHexConvert(nullptr, out), 0);
  EXPECT_EQ(MakeNullConvert(nullptr, out, 3, '_'), 0);
  EXPECT_EQ(MakeNullConvStr(nullptr, out, 3, "_"), -1);
  EXPECT_EQ(FindProcess(nullptr), 0);
  EXPECT_EQ(GetProcessNameByID(1, nullptr), 0);
}

// 19 plain bytes pad to 32 bytes, two blocks, which base64 writes as 44 characters. The two fixed
// keys must give different texts, and each text must decrypt back to 19 bytes with its own key.
TEST(Exports, FixedKeyPairsRoundTripWithTheirOwnKey) {
  const char* plain = "1234-5678-9012-3456";
  char cipherZ[MORAVKIT_CIPHER_AREA], cipherO[MORAVKIT_CIPHER_AREA], back[MORAVKIT_CIPHER_AREA];
  const int z = ZervEncrypt(plain, cipherZ);
  const int o = OrimbelEncrypt(plain, cipherO);
  ASSERT_EQ(z, 44);
  ASSERT_EQ(o, 44);
  EXPECT_NE(std::string(cipherZ, 44), std::string(cipherO, 44));

  // The cipher text is copied into strings so that each decrypt input is NUL-terminated at 44
  // characters, whatever follows in the output area.
  const std::string textZ(cipherZ, 44), textO(cipherO, 44);
  EXPECT_EQ(ZervDecrypt(textZ.c_str(), back), 19);
  EXPECT_EQ(std::string(back, 19), plain);
  EXPECT_EQ(OrimbelDecrypt(textO.c_str(), back), 19);
  EXPECT_EQ(std::string(back, 19), plain);
}

// The key text must be base64 of 24 characters that decodes to 16 bytes, and the IV must be
// exactly 16 characters; anything else gives -1. Three plain bytes pad to one block, which is 24
// base64 characters.
TEST(Exports, CallerKeyRules) {
  char out[MORAVKIT_CIPHER_AREA];
  const char* iv = "0123456789abcdef";
  EXPECT_EQ(SeedEncryptBase64("abc", out, "MDEyMzQ1Njc4OWFiY2RlZg==", iv), 24);
  EXPECT_EQ(SeedEncryptBase64("abc", out, "MDEyMzQ1Njc4OWFiY2RlZg=", iv), -1);  // 23 characters
  EXPECT_EQ(SeedEncryptBase64("abc", out, "MDEyMzQ1Njc4OWFiY2RlZmc=", iv), -1);  // 17 bytes
  EXPECT_EQ(SeedEncryptBase64("abc", out, "MDEyMzQ1Njc4OWFiY2RlZg==", "0123456789abcde"), -1);
  EXPECT_EQ(SeedEncryptBase64("abc", out, "MDEyMzQ1Njc4OWFiY2RlZg==", "0123456789abcdef0"), -1);
}

// 1535 plain bytes pad to 1536, which base64 writes in 2048 characters. One byte more is refused
// with -1, and so are 4000 characters of cipher text.
TEST(Exports, OversizedInputsAreRefused) {
  char out[MORAVKIT_CIPHER_AREA];
  const std::string longPlain(1536, 'p');
  EXPECT_EQ(ZervEncrypt(longPlain.c_str(), out), -1);
  EXPECT_EQ(ZervEncrypt(longPlain.substr(1).c_str(), out), 2048);
  const std::string longText(4000, 'A');
  EXPECT_EQ(ZervDecrypt(longText.c_str(), out), -1);
}

// 47933 is 0xBB3D, written into out as four lowercase hex digits and a NUL. Length 0 gives 0 and
// "0000". A negative length gives -1 and leaves out empty. A null out still returns the value.
TEST(Exports, Crc) {
  char out[8] = "xxxxxxx";
  const auto* digits = reinterpret_cast<const unsigned char*>("123456789");
  EXPECT_EQ(CalcCRC_Smartro(digits, 9, out), 47933);
  EXPECT_STREQ(out, "bb3d");
  EXPECT_EQ(CalcCRC_Smartro(digits, 0, out), 0);
  EXPECT_STREQ(out, "0000");
  EXPECT_EQ(CalcCRC_Smartro(digits, -1, out), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CalcCRC_Smartro(digits, 9, nullptr), 47933);
}

// Every writer appends to the same file, so the final read checks all of them joined: 6 + 4 + 2 +
// 7 + 4 = 23 bytes. The call with length -1 writes nothing.
TEST(Exports, WritersToAFile) {
  TempDir dir;
  const std::string path = dir.file("slip.prn");
  EXPECT_EQ(MPort_PrintMsg(path.c_str(), "line1\n"), 6);
  const unsigned char blob[] = {0x1B, 0x40, 0x00, 0x0A};
  EXPECT_EQ(MPort_PrintMsgBlob(path.c_str(), blob, 4), 4);
  EXPECT_EQ(MPort_PrintMsgBlob(path.c_str(), blob, 0), 2);  // 0: up to the NUL
  EXPECT_EQ(MPort_PrintMsgBlob(path.c_str(), blob, -1), -1);
  EXPECT_EQ(MPort_PrintMsgWithParse(path.c_str(), "Hi #N#!", "#N#", "Lee"), 7);
  EXPECT_EQ(MPort_PrintMsgTransNull(path.c_str(), "a|b|", "|"), 4);
  EXPECT_EQ(readFile(path), std::string("line1\n\x1B\x40\0\n\x1B\x40Hi Lee!ab\0\0", 23));
  // A path in a folder that doesn't exist fails with -1, and so does COM0, which maps to no
  // device. MPort_SendMessagePRT takes no arguments and reports 1.
  EXPECT_EQ(MPort_PrintMsg(dir.file("no/such/folder").c_str(), "x"), -1);
  EXPECT_EQ(MPort_PrintMsg("COM0", "x"), -1);
  EXPECT_EQ(MPort_SendMessagePRT(), 1);
}

// MPort_SetSerialState answers 0 for any name that doesn't map to a serial port, including
// printers, files, the mixed-case Com1 and the empty name. CheckDevice answers -1 for a prefix
// other than the four exact spellings, for a whole name given as the prefix, and for a number
// below 1.
TEST(Exports, SerialStateAndDeviceChecksRefuseOtherNames) {
  for (const char* name : {"LPT1", "lpt1", "Com1", "file.txt", ""})
    EXPECT_EQ(MPort_SetSerialState(name, 9600, 0, 8, 0, -2, -2, -2, -2, -2, -2), 0) << name;
  const struct {
    const char* prefix;
    int number;
  } refused[] = {{"LPT", 0}, {"COM", 0}, {"COM", -3}, {"PRN", 1}, {"Com", 1}, {"COM1", 1}, {"", 1}};
  for (const auto& c : refused) EXPECT_EQ(CheckDevice(c.prefix, c.number), -1) << c.prefix << c.number;
}

// The two codes keep causes apart: modes 0 and 2 answer -9, while mode 1 answers -1 for a file it
// can't read.
TEST(Exports, BitmapModeAndMissingFile) {
  unsigned char out[16];
  EXPECT_EQ(BmpToPrnBlob(0, "/nonexistent.bmp", out, 16), -9);
  EXPECT_EQ(BmpToPrnBlob(2, "/nonexistent.bmp", out, 16), -9);
  EXPECT_EQ(BmpToPrnBlob(1, "/nonexistent.bmp", out, 16), -1);
}

// "$$" followed by two hex digits becomes one byte, so six input characters give three. Filling
// out with '#' first makes sure the checked bytes come from the call and not from earlier
// contents.
TEST(Exports, Converters) {
  char out[32];
  ASSERT_EQ(MakeHexConvert("A$$41B", out), 3);
  EXPECT_EQ(std::string(out, 3), "AAB");

  const char source[] = {'a', '\0', 'b', '\0'};
  std::memset(out, '#', sizeof out);
  // Each NUL within the count becomes the fill character, and the call returns 1. MakeNullConvStr
  // puts its whole replacement string in each NUL's place and returns the new length, 4 - 2 + 2×2
  // = 6. A null replacement drops the NULs, giving 2.
  EXPECT_EQ(MakeNullConvert(source, out, 4, '_'), 1);
  EXPECT_EQ(std::string(out, 4), "a_b_");
  EXPECT_EQ(MakeNullConvert(source, out, -1, '_'), 0);
  EXPECT_EQ(MakeNullConvStr(source, out, 4, "<>"), 6);
  EXPECT_EQ(std::string(out, 6), "a<>b<>");
  EXPECT_EQ(MakeNullConvStr(source, out, 4, nullptr), 2);
}

// The name check needs the test binary to be named moravkit_unit_tests. FindProcess is expected
// never to return the caller's own pid, and an empty name finds nothing. Pid 0 gives 0 and clears
// the name.
TEST(Exports, Processes) {
  char name[MORAVKIT_NAME_AREA];
  ASSERT_EQ(GetProcessNameByID(static_cast<int>(::getpid()), name), 1);
  EXPECT_STREQ(name, "moravkit_unit_tests");
  EXPECT_EQ(GetProcessNameByID(0, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_NE(FindProcess("moravkit_unit_tests"), static_cast<int>(::getpid()));
  EXPECT_EQ(FindProcess(""), 0);
}

// setShutdownRunner installs a lambda that records argv instead of running a command, and returns
// the previous runner. That runner is put back before the assertions, so a failing ASSERT can't
// leave the recorder installed for later tests.
TEST(Exports, ExitWinGoesThroughTheRunner) {
  std::vector<std::string> seen;
  const CommandRunner previous = setShutdownRunner([&](const std::vector<std::string>& argv) {
    seen = argv;
    return true;
  });
  EXPECT_EQ(ExitWin(kExitReboot | kExitForce), 1);
  setShutdownRunner(previous);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "reboot");
}

}  // namespace
}  // namespace moravkit
