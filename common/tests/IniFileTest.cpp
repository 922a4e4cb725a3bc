/*
 * Tests ini::Document parsing and editing in memory, then the file-level ini functions: code page
 * 949 storage, cutting to a byte limit, file modes, and refusal to replace a path that can't be
 * read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/testing/TempDir.h"
#include "common/IniFile.h"

using namespace tiklo;

TEST(IniDocument, MatchesSectionsAndKeysWithoutCaseAndTrimsValues) {
  // Sections and keys match regardless of case, values are trimmed and unquoted, ";" lines are
  // skipped, and the same key in two sections stays separate.
  ini::Document d("; comment\r\n[Common]\r\n  Log_Level =  4  \r\nENV_MODE=\"B\"\r\n[OTHER]\r\nLOG_LEVEL=1\r\n");
  EXPECT_EQ(d.Get("COMMON", "LOG_LEVEL"), "4");
  EXPECT_EQ(d.Get("common", "env_mode"), "B");
  EXPECT_EQ(d.Get("OTHER", "LOG_LEVEL"), "1");
  EXPECT_FALSE(d.Get("COMMON", "MISSING"));
  EXPECT_FALSE(d.Get("NONE", "LOG_LEVEL"));
}

// Each case starts from the same text. Set rewrites only the matching line, as key=value in the
// caller's spelling. A new key goes after the last line of its section but before the blank line.
// A new section is appended at the end. An empty value still writes "n=". The file's CR LF endings
// are kept.
TEST(IniDocument, SetKeepsEveryOtherLineByteForByte) {
  const std::string before = "[A]\r\nx = 1 ; keep\r\n\r\n[B]\r\ny=2\r\n";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"a", "X", "9", "[A]\r\nX=9\r\n\r\n[B]\r\ny=2\r\n"},
      {"A", "z", "3", "[A]\r\nx = 1 ; keep\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"C", "k", "v", before + "[C]\r\nk=v\r\n"},
      {"B", "n", "", "[A]\r\nx = 1 ; keep\r\n\r\n[B]\r\ny=2\r\nn=\r\n"},
  };
  for (const auto& c : cases) {
    ini::Document d(before);
    d.Set(c.section, c.key, c.value);
    EXPECT_EQ(d.Bytes(), c.expected) << c.section << "." << c.key;
  }
}

// Without a final line break, one is added before the new line, in the file's own LF style.
TEST(IniDocument, SetOnAFileWithoutFinalLineBreak) {
  ini::Document d("[A]\nx=1");
  d.Set("A", "y", "2");
  EXPECT_EQ(d.Bytes(), "[A]\nx=1\ny=2\n");
}

// Removing a key a second time returns false; RemoveSection drops the header along with its lines.
TEST(IniDocument, RemovesKeysAndSections) {
  ini::Document d("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
  EXPECT_TRUE(d.Remove("a", "X"));
  EXPECT_FALSE(d.Remove("A", "x"));
  EXPECT_EQ(d.Bytes(), "[A]\r\ny=2\r\n[B]\r\nz=3\r\n");
  EXPECT_TRUE(d.RemoveSection("A"));
  EXPECT_EQ(d.Bytes(), "[B]\r\nz=3\r\n");
}

// The value is stored as code page 949 bytes and read back as UTF-8. A missing key or file gives
// the default. A non-numeric value read as an int gives 0, not the default.
TEST(IniFile, RoundTripStoresCodePage949OnDisk) {
  test::TempDir dir;
  const std::string path = dir.file("t.ini");
  ASSERT_TRUE(ini::WriteString(path, "COMMON", "NAME", "똠뷁 상점"));
  EXPECT_EQ(ini::GetString(path, "common", "name", "x"), "똠뷁 상점");
  auto bytes = ini::ReadFileBytes(path);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("NAME=\x8C\x63\x94\xEE"), std::string::npos);
  EXPECT_EQ(ini::GetString(path, "COMMON", "MISSING", "dflt"), "dflt");
  EXPECT_EQ(ini::GetString(dir.file("absent.ini"), "COMMON", "X", "dflt"), "dflt");
  EXPECT_EQ(ini::GetInt(path, "COMMON", "NAME", 7), 0);
  EXPECT_EQ(ini::GetInt(path, "COMMON", "NONE", 7), 7);
  // A value that has no code page 949 form is refused, not stored half-converted.
  EXPECT_FALSE(ini::WriteString(path, "COMMON", "BAD", "😀"));
  EXPECT_FALSE(ini::HasKey(path, "COMMON", "BAD"));
  EXPECT_TRUE(ini::DeleteKey(path, "COMMON", "NAME"));
  EXPECT_FALSE(ini::HasKey(path, "COMMON", "NAME"));
}

// The limit counts code page 949 bytes, and a two-byte character that doesn't fit whole is
// dropped. For example, 2 keeps "a", 3 keeps "a가" (3 bytes), 4 still keeps "a가" because 나 would
// reach 5 bytes, and 5 keeps all.
TEST(IniFile, CutsAtTheBufferWithoutSplittingACharacter) {
  test::TempDir dir;
  const std::string path = dir.file("t.ini");
  ASSERT_TRUE(ini::WriteString(path, "C", "K", "a가나"));
  EXPECT_EQ(ini::GetString(path, "C", "K", "", 2), "a");
  EXPECT_EQ(ini::GetString(path, "C", "K", "", 3), "a가");
  EXPECT_EQ(ini::GetString(path, "C", "K", "", 4), "a가");
  EXPECT_EQ(ini::GetString(path, "C", "K", "", 5), "a가나");
}

// Secret mode creates the file as 0600, while rewriting a normal file keeps the 0640 set by chmod.
TEST(IniFile, SecretFilesAre0600AndOthersKeepTheirMode) {
  test::TempDir dir;
  const std::string secret = dir.file("s.ini"), normal = dir.file("n.ini");
  ASSERT_TRUE(ini::WriteString(secret, "COMMON", "apiKey", "k", ini::FileMode::Secret));
  ASSERT_TRUE(ini::WriteString(normal, "COMMON", "A", "1"));
  ::chmod(normal.c_str(), 0640);
  ASSERT_TRUE(ini::WriteString(normal, "COMMON", "B", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(normal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// With a folder at the path, WriteString fails and the folder is left in place.
TEST(IniFile, AnUnreadablePathIsNotReplaced) {
  test::TempDir dir;
  const std::string path = dir.file("t.ini");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);  // exists, but cannot be read as a file
  EXPECT_FALSE(ini::WriteString(path, "A", "y", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}
