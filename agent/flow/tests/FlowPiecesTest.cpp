/*
 * Tests several small pieces of the agent's start-up flow, each against its own temporary
 * directory. It covers the single-instance lock file, the move of registration keys from the old
 * ini file into the shop file, the text built for the info display, and the delivery of POS events
 * to the registered screen. CurrentScreen keeps process-wide registration state, and its test ends
 * with no screen registered.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QObject>
#include <memory>

#include "common/testing/TempDir.h"
#include "agent/flow/CurrentScreen.h"
#include "agent/flow/RegistrationMigration.h"
#include "agent/flow/SingleInstance.h"
#include "agent/flow/TikloInfo.h"
#include "common/Environment.h"
#include "common/IniFile.h"
#include "common/SimpleLog.h"

using namespace tiklo;

// The lock lasts as long as the SingleInstance object holds it. Resetting `first` releases it, so
// a third holder can take the same file again.
TEST(SingleInstance, SecondHolderOfTheLockIsRefused) {
  test::TempDir dir;
  auto first = std::make_unique<SingleInstance>(dir.file(kAgentLockFileName));
  EXPECT_TRUE(first->Acquired());
  SingleInstance second(dir.file(kAgentLockFileName));
  EXPECT_FALSE(second.Acquired());
  first.reset();
  SingleInstance third(dir.file(kAgentLockFileName));
  EXPECT_TRUE(third.Acquired());
}

namespace {

// Each test gets a fresh temp directory; shop() is the new registration file and old() is the
// legacy file, both inside that directory.
class MigrationTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  CSimpleLog log;
  CEnvironment env;
  std::string shop() const { return dir.file("TIKLO_SHOPINFO.ini"); }
  std::string old() const { return dir.file("TIKLO_INI.ini"); }
  // Writes the four COMMON keys of an old registration; the values only need to be non-empty and
  // recognisable in the asserts.
  void WriteOld() {
    for (auto [k, v] : {std::pair{"posTid", "P9"}, {"registernumber", "2208100000"}, {"apiKey", "KEY"},
                        {"vanPosTid", "V9"}})
      ini::WriteString(old(), "COMMON", k, v);
  }
};

}  // namespace

// Keys in other sections of the old file must survive, and the new shop file must be readable by
// its owner only (0600). A second run then finds the shop file and reports AlreadyRegistered.
TEST_F(MigrationTest, MovesTheOldRegistrationAndDeletesTheOldKeys) {
  WriteOld();
  ini::WriteString(old(), "OTHER", "keep", "1");
  EXPECT_EQ(ChangeTikloINI(shop(), old(), env, log), MigrationResult::Migrated);
  EXPECT_EQ(ini::GetString(shop(), "COMMON", "apiKey", ""), "KEY");
  EXPECT_EQ(ini::GetString(shop(), "COMMON", "vanPosTid", ""), "V9");
  EXPECT_FALSE(ini::HasKey(old(), "COMMON", "posTid"));
  EXPECT_EQ(ini::GetString(old(), "OTHER", "keep", ""), "1");
  struct stat st {};
  ASSERT_EQ(::stat(shop().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Next start: the shop file reads, nothing more to do.
  EXPECT_EQ(ChangeTikloINI(shop(), old(), env, log), MigrationResult::AlreadyRegistered);
}

TEST_F(MigrationTest, AFailedWriteLeavesTheOldKeysInPlace) {
  WriteOld();
  // A directory at the shop path makes the write fail; the old keys must stay so that the
  // migration can be retried on a later start.
  ASSERT_EQ(::mkdir(shop().c_str(), 0755), 0);  // cannot be written as a file
  EXPECT_EQ(ChangeTikloINI(shop(), old(), env, log), MigrationResult::WriteFailed);
  EXPECT_EQ(ini::GetString(old(), "COMMON", "posTid", ""), "P9");
}

TEST_F(MigrationTest, NothingToMigrate) {
  EXPECT_EQ(ChangeTikloINI(shop(), old(), env, log), MigrationResult::NothingToMigrate);
}

// The empty third value produces no line, and only the paths the reader callback answers appear as
// version lines. Lines are joined with CRLF, with no separator after the last one.
TEST(TikloInfo, LeavesOutEmptyValuesAndUnreadableFiles) {
  TikloInfoValues v{"2208100000", "V9", "", "SN123"};
  std::string text = BuildTikloInfoText(v, "/inst", [](const std::string& path) -> std::optional<std::string> {
    if (path == "/inst/Tiklo") return "1.0.0";
    if (path == "/inst/TikloUpdate") return "1.0.1";
    return std::nullopt;
  });
  EXPECT_EQ(text,
            "사업자등록번호 : 2208100000\r\nVAN POS TID : V9\r\n동글 Serial : SN123\r\nPOS 프로그램 버전\r\n"
            "  Tiklo : 1.0.0\r\n  TikloUpdate : 1.0.1");
}

namespace {
// Records each callback as text so the test can check order and arguments; the sign callback keeps
// only the first element of the vector.
struct FakeScreen : IPosScreen {
  std::vector<std::string> got;
  void OnPosBarcode(const std::string& b) override { got.push_back("barcode:" + b); }
  void OnEndEvent() override { got.push_back("end"); }
  void OnSignpadEvent(const std::vector<std::string>& s) override { got.push_back("sign:" + s.at(0)); }
};
}  // namespace

TEST(CurrentScreen, DeliversOnlyToALiveRegisteredScreen) {
  FakeScreen screen;
  // With no screen registered, sending reports false.
  EXPECT_FALSE(CurrentScreen::SendEnd());
  {
    QObject owner;
    // The registration is tied to the QObject's lifetime; when `owner` is destroyed at the end of
    // the block, the screen stops receiving events.
    CurrentScreen::Register(&owner, &screen);
    EXPECT_TRUE(CurrentScreen::SendBarcode("880123"));
    EXPECT_TRUE(CurrentScreen::SendSign({"data", "4", "0", "", ""}));
    EXPECT_TRUE(CurrentScreen::SendEnd());
  }
  // The screen's object is gone without unregistering: never called again.
  EXPECT_FALSE(CurrentScreen::SendEnd());
  EXPECT_EQ(screen.got, (std::vector<std::string>{"barcode:880123", "sign:data", "end"}));
  // Registering and then unregistering through the same owner leaves no current screen.
  QObject other;
  CurrentScreen::Register(&other, &screen);
  CurrentScreen::Unregister(&other);
  EXPECT_EQ(CurrentScreen::Get(), nullptr);
}
