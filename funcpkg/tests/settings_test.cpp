/*
 * Tests how Settings are built from an INI file: the built-in cipher values when no file exists,
 * per-value overrides read from a file with CRLF endings, quotes, mixed-case names and a malformed
 * line, and how settingsPath picks the environment variable or a default path ending in the
 * library's file name.
 */
#include "settings.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace moravkit {
namespace {

TEST(Settings, DefaultsWithoutAFile) {
  const Settings s = settingsFrom(IniData::load("/nonexistent/MORAVKIT.ini"));
  EXPECT_EQ(s.cipher.zervKey, "@03.LBRQNFZW.49!");
  EXPECT_EQ(s.cipher.orimbelKey, "@7305NORBELKX&Q!");
  EXPECT_EQ(s.cipher.iv, "ZKM27W9PLVRB514E");
}

TEST(Settings, FileOverridesSomeValues) {
  test::TempDir dir;
  test::writeFile(dir.file("MORAVKIT.ini"),
                  "; installation settings\r\n"
                  "[cipher]\r\n"
                  "zerv_key = \"0123456789 abcde\"\r\n"
                  "CIPHER_IV=IVIVIVIVIVIVIVIV\r\n"
                  "[DEVICES]\r\n"
                  "COM1=/dev/ttyUSB0\r\n"
                  "broken line without equals\r\n");
  // "[cipher]"/"zerv_key" and "CIPHER_IV" both land, and the lookup "devices"/"com1" finds the
  // upper-case entry. The line without "=" is skipped instead of failing the load, and the value
  // not in the file keeps its default.
  const Settings s = settingsFrom(IniData::load(dir.file("MORAVKIT.ini")));
  EXPECT_EQ(s.cipher.zervKey, "0123456789 abcde");
  EXPECT_EQ(s.cipher.orimbelKey, "@7305NORBELKX&Q!");
  EXPECT_EQ(s.cipher.iv, "IVIVIVIVIVIVIVIV");
  EXPECT_EQ(s.ini.get("devices", "com1"), "/dev/ttyUSB0");
  EXPECT_FALSE(s.ini.get("DEVICES", "COM2").has_value());
}

TEST(Settings, PathComesFromTheEnvironmentOrTheLibraryFolder) {
  // The old value is copied into keep because a later setenv may invalidate the pointer getenv
  // returned. It is put back at the end so later tests see the same environment.
  const char* saved = std::getenv(kSettingsPathVariable);
  const std::string keep = saved != nullptr ? saved : "";
  ::setenv(kSettingsPathVariable, "/etc/pos/moravkit.ini", 1);
  EXPECT_EQ(settingsPath(), "/etc/pos/moravkit.ini");
  ::unsetenv(kSettingsPathVariable);
  const std::string path = settingsPath();
  EXPECT_TRUE(path.ends_with("/MORAVKIT.ini")) << path;
  if (saved != nullptr) ::setenv(kSettingsPathVariable, keep.c_str(), 1);
}

}  // namespace
}  // namespace moravkit
