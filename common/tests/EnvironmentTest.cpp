/*
 * Tests for CEnvironment (reading the environment file, shop info, log folders) and the
 * install-layout helpers. The fixture points the environment at a file in a temporary folder and
 * starts a day log whose clock is fixed at 2026-12-15. The tests then check both the values read
 * and what was logged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/testing/TempDir.h"
#include "common/Codec.h"
#include "common/Environment.h"
#include "common/IniFile.h"
#include "common/InstallLayout.h"
#include "common/SimpleLog.h"

using namespace tiklo;

namespace {

// Members are destroyed in reverse order, so env and log go before dir removes the folder. now is
// declared before log because the clock lambda reads it through this.
class EnvironmentTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  LocalTime now{2026, 12, 15, 10, 0, 0, 0};
  CSimpleLog log{[this] { return now; }};
  CEnvironment env;
  std::string cfg() const { return dir.file(kEnvFileName); }
  // Reads the day file for the fixed date and decodes it lossily; a missing file reads as "".
  std::string LogText() const {
    return Cp949ToUtf8Lossy(ini::ReadFileBytes(dir.path() + "/20261215/POS_EXE_20261215.log").value_or(""));
  }
  void SetUp() override {
    env.SetConfigFile(cfg());
    ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, true, true));
  }
};

}  // namespace

// Without a file every value takes its default, and the log level 3 is also applied to the log
// itself.
TEST_F(EnvironmentTest, MissingFileGivesTheDefaults) {
  env.LoadEnvironment(false, log);
  EXPECT_EQ(env.LogLevel(), 3);
  EXPECT_EQ(env.EnvMode(), "R");
  EXPECT_EQ(env.KioskPos(), "N");
  EXPECT_EQ(env.KioskNfcTime(), "195");
  EXPECT_EQ(log.Level(), 3);
}

// With KIOSK_POS unset, the KIOSK section is neither read nor logged even though true is passed,
// while COMMON values still apply. After KIOSK_POS=Y, the kiosk values are read, unset kiosk keys
// keep their defaults, and each value is logged. The config path is also logged through Quilt.
TEST_F(EnvironmentTest, KioskSectionIsReadOnlyForAKiosk) {
  ini::WriteString(cfg(), "COMMON", "LOG_LEVEL", "4");
  ini::WriteString(cfg(), "COMMON", "ENV_MODE", "B");
  ini::WriteString(cfg(), "KIOSK", "KIOSK_NFC_TIME", "60");
  ini::WriteString(cfg(), "KIOSK", "KIOSK_RESOLUTION", "H");
  env.LoadEnvironment(true, log);
  EXPECT_EQ(env.LogLevel(), 4);
  EXPECT_EQ(log.Level(), 4);
  EXPECT_EQ(env.EnvMode(), "B");
  EXPECT_EQ(env.KioskNfcTime(), "195");
  EXPECT_EQ(env.KioskResolution(), "F");
  EXPECT_EQ(LogText().find("KIOSK_NFC_TIME"), std::string::npos);

  ini::WriteString(cfg(), "COMMON", "KIOSK_POS", "Y");
  env.LoadEnvironment(true, log);
  EXPECT_TRUE(env.IsKiosk());
  EXPECT_EQ(env.KioskNfcTime(), "60");
  EXPECT_EQ(env.KioskResolution(), "H");
  EXPECT_EQ(env.KioskBarTime(), "135");
  const std::string text = LogText();
  for (const char* line : {"CFG_FILE : [", "LOG_LEVEL : [4]", "ENV_MODE : [B]", "KIOSK_POS : [Y]",
                           "KIOSK_NFC_TIME : [60]", "[QUILT] CFG_FILE : ["})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Only the exact text "Y" counts, so "y" leaves the kiosk flag off.
TEST_F(EnvironmentTest, FlagsAreExactText) {
  ini::WriteString(cfg(), "COMMON", "KIOSK_POS", "y");
  ini::WriteString(cfg(), "COMMON", "ONLY_BARCODE_YN", "Y");
  env.LoadEnvironment(false, log);
  EXPECT_FALSE(env.IsKiosk());
  EXPECT_TRUE(env.IsBarcodeOnly());
}

// The run-time flag can turn barcode-only on and off again after loading.
TEST_F(EnvironmentTest, BarcodeOnlyFromFileOrRunTimeFlag) {
  env.LoadEnvironment(false, log);
  EXPECT_FALSE(env.IsBarcodeOnly());
  env.SetBarcodeOnlyFlag("Y");
  EXPECT_TRUE(env.IsBarcodeOnly());
  env.SetBarcodeOnlyFlag("N");
  EXPECT_FALSE(env.IsBarcodeOnly());
}

// Without apiKey nothing is taken and 0 is returned. With all four keys, 1 is returned, and a
// 600-byte key is cut to 499 bytes.
TEST_F(EnvironmentTest, ShopInfoIsAllFourValuesOrNothing) {
  const std::string shop = dir.file(kShopInfoFileName);
  ini::WriteString(shop, "COMMON", "posTid", "P1", ini::FileMode::Secret);
  ini::WriteString(shop, "COMMON", "registernumber", "1234567890", ini::FileMode::Secret);
  ini::WriteString(shop, "COMMON", "vanPosTid", "V1", ini::FileMode::Secret);
  EXPECT_EQ(env.GetTikloShopInfo(shop, log), 0);
  EXPECT_EQ(env.Shop().posTid, "");
  ini::WriteString(shop, "COMMON", "apiKey", std::string(600, 'k'), ini::FileMode::Secret);
  ASSERT_EQ(env.GetTikloShopInfo(shop, log), 1);
  EXPECT_EQ(env.Shop().apiKey.size(), 499u);
  EXPECT_EQ(env.Shop().posTid, "P1");
  // A later file without apiKey leaves the values in memory as they were.
  ini::DeleteKey(shop, "COMMON", "apiKey");
  ini::WriteString(shop, "COMMON", "posTid", "P2");
  EXPECT_EQ(env.GetTikloShopInfo(shop, log), 0);
  EXPECT_EQ(env.Shop().posTid, "P1");
  // Long terminal ids are cut as by the 50-byte buffer.
  ini::WriteString(shop, "COMMON", "posTid", std::string(80, 'T'));
  ini::WriteString(shop, "COMMON", "apiKey", "k");
  ASSERT_EQ(env.GetTikloShopInfo(shop, log), 1);
  EXPECT_EQ(env.Shop().posTid.size(), 49u);
}

// MakeLogFolder creates base/Log/TikLoLog, and the shop info path is the base folder plus
// TIKLO_SHOPINFO.ini.
TEST_F(EnvironmentTest, MakesTheLogFolders) {
  ASSERT_TRUE(env.MakeLogFolder(dir.path()));
  EXPECT_EQ(env.LogFolder(), dir.path() + "/Log/TikLoLog");
  struct stat st {};
  EXPECT_EQ(::stat(env.LogFolder().c_str(), &st), 0);
  EXPECT_EQ(env.GetShopInfoPath(dir.path()), dir.path() + "/TIKLO_SHOPINFO.ini");
}

// A non-empty second argument wins; a null or empty one falls back to the first.
TEST(InstallLayout, ResolvesTheInstallFolder) {
  test::TempDir dir;
  EXPECT_EQ(ResolveInstallFolder("/opt/x", "/home/t", dir.file("web")), "/home/t");
  EXPECT_EQ(ResolveInstallFolder("/opt/x", nullptr, dir.file("web")), "/opt/x");
  EXPECT_EQ(ResolveInstallFolder("/opt/x", "", dir.file("web")), "/opt/x");
  EXPECT_FALSE(IsWebInstallation("/opt/x"));
  EXPECT_TRUE(IsWebInstallation(kWebInstallFolder));
}

// A system bin folder as the first argument resolves to the web folder and creates it, even when
// there is no environment file to copy.
TEST(InstallLayout, SystemBinFolderMeansTheWebFolderWithItsEnvFileCopiedOnce) {
  test::TempDir dir;
  const std::string web = dir.file("web");
  // /usr/bin carries no TIKLO_ENV.ini: the folder is still created.
  EXPECT_EQ(ResolveInstallFolder("/usr/bin", nullptr, web), web);
  struct stat st {};
  EXPECT_EQ(::stat(web.c_str(), &st), 0);
  EXPECT_FALSE(FileExists(web + "/TIKLO_ENV.ini"));
  EXPECT_TRUE(IsSystemBinFolder("/usr/local/bin"));
  // The copy step itself: copied when absent, never overwritten.
  ini::WriteString(dir.file("TIKLO_ENV.ini"), "COMMON", "ENV_MODE", "B");
  EXPECT_TRUE(CopyFileIfAbsent(dir.file("TIKLO_ENV.ini"), web + "/TIKLO_ENV.ini"));
  ini::WriteString(dir.file("TIKLO_ENV.ini"), "COMMON", "ENV_MODE", "T");
  EXPECT_FALSE(CopyFileIfAbsent(dir.file("TIKLO_ENV.ini"), web + "/TIKLO_ENV.ini"));
  EXPECT_EQ(ini::GetString(web + "/TIKLO_ENV.ini", "COMMON", "ENV_MODE", ""), "B");
}

// Precedence: the environment variable, then SYSTEM_STATE_DIR in the folder's environment file,
// then folder/SystemState. The variable is cleared at the end so later tests see none.
TEST(InstallLayout, SystemStateFolderFromVariableSettingOrDefault) {
  test::TempDir dir;
  ::unsetenv(kSystemStateVariable);
  EXPECT_EQ(SystemStateFolder(dir.path()), dir.path() + "/SystemState");
  ini::WriteString(dir.file(kEnvFileName), "COMMON", "SYSTEM_STATE_DIR", "/srv/state");
  EXPECT_EQ(SystemStateFolder(dir.path()), "/srv/state");
  ::setenv(kSystemStateVariable, "/tmp/override", 1);
  EXPECT_EQ(SystemStateFolder(dir.path()), "/tmp/override");
  ::unsetenv(kSystemStateVariable);
}
