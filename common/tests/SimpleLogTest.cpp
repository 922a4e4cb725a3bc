/*
 * Tests CSimpleLog with a clock that returns the fixture's now, so line stamps and day files can
 * be predicted exactly. The tests cover line form, level threshold, start and stop lines, day
 * rollover, append and truncate, level changes by name, Quilt, line cutting and concurrent
 * writers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/testing/TempDir.h"
#include "common/Codec.h"
#include "common/IniFile.h"
#include "common/SimpleLog.h"

using namespace tiklo;

namespace {

// now precedes log so the clock lambda reads a built member, and dir precedes log so the log is
// destroyed before the folder is removed.
class SimpleLogTest : public ::testing::Test {
 protected:
  LocalTime now{2026, 12, 15, 9, 30, 5, 42};
  test::TempDir dir;
  CSimpleLog log{[this] { return now; }};

  // DayFile("261215") gives dir/20261215/POS_EXE_20261215.log.
  std::string DayFile(const char* stamp, const char* stem = kStemAgent) const {
    return dir.path() + "/20" + stamp + "/" + stem + stamp + ".log";
  }
  // "<missing>" tells an absent file apart from an empty one.
  std::string Read(const std::string& path) const { return ini::ReadFileBytes(path).value_or("<missing>"); }
};

// Records each Enqueue as "level|title|line", so one string comparison checks all three arguments.
struct RecordingSink : IQuiltSink {
  std::vector<std::string> calls;
  void Enqueue(const std::string& level, const std::string& title, const std::string& line) override {
    calls.push_back(level + "|" + title + "|" + line);
  }
};

}  // namespace

// The second line holds Korean text, so its expected bytes are the code page 949 form; 42 ms is
// written as 042.
TEST_F(SimpleLogTest, WritesTheLineFormIntoTheDayFile) {
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, true, true));
  log.Print(LOG_INFO, "[OnReceive] RecvData Len[%d]", 12);
  log.Print(LOG_ERROR, "결제 %s", "실패");
  EXPECT_EQ(log.CurrentFilePath(), DayFile("261215"));
  EXPECT_EQ(Read(DayFile("261215")), "[09:30:05.042][INFO ] [OnReceive] RecvData Len[12]\r\n" +
                                          Utf8ToCp949("[09:30:05.042][ERROR] 결제 실패\r\n").value());
}

// Each case restarts into CASE_.log without append, which truncates the previous case's output. A
// line is written when its level is 99 or not above the current level, so a current level of 99
// passes everything.
TEST_F(SimpleLogTest, ThresholdDecidesWhichLevelsAreWritten) {
  struct Case {
    int current;
    int level;
    bool written;
  };
  const Case cases[] = {{2, 3, false}, {2, 2, true}, {2, 0, true}, {2, 99, true}, {0, 99, true},
                        {99, 4, true}, {99, 0, true}, {4, 4, true}, {3, 4, false}};
  for (const auto& c : cases) {
    log.Start(c.current, dir.path(), "CASE_", false, false);
    log.Print(c.level, "x");
    bool has = Read(dir.path() + "/CASE_.log").find("x\r\n") != std::string::npos;
    EXPECT_EQ(has, c.written) << "current " << c.current << " level " << c.level;
  }
  EXPECT_EQ(std::string(LevelTag(99)), "[THRD ] ");
  EXPECT_EQ(std::string(LevelTag(7)), "");
  EXPECT_EQ(std::string(LevelName(7)), "");
}

// At INFO the day file is created but stays empty; at DEBUG it gets the start line. After Stop
// even ERROR lines are dropped.
TEST_F(SimpleLogTest, StartLineOnlyFromLevelThree) {
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemUpdater, true, true));
  EXPECT_EQ(Read(DayFile("261215", kStemUpdater)), "");
  ASSERT_TRUE(log.Start(LOG_DEBUG, dir.path(), kStemLogMgr, true, true));
  EXPECT_EQ(Read(DayFile("261215", kStemLogMgr)), "[09:30:05.042][DEBUG] ==========CSimpleLog Start !!===========\r\n");
  log.Stop();
  EXPECT_NE(Read(DayFile("261215", kStemLogMgr)).find("==========CSimpleLog STOP !!==========="), std::string::npos);
  log.Print(LOG_ERROR, "after stop");
  EXPECT_EQ(Read(DayFile("261215", kStemLogMgr)).find("after stop"), std::string::npos);
}

// The third case fails because the parent folder is missing, so both mkdir and open fail.
TEST_F(SimpleLogTest, RefusesAStartWithoutFolderOrStem) {
  EXPECT_FALSE(log.Start(2, "", kStemAgent, true, true));
  EXPECT_FALSE(log.Start(2, dir.path(), "", true, true));
  EXPECT_FALSE(log.Start(2, dir.path() + "/no/such", kStemAgent, true, true));
  EXPECT_FALSE(log.IsOpen());
}

// The crossings cover a new day, a new month and a new year. Each Start anchors the file at the
// before time, and the after print makes WriteLine open the new day's folder and file, for example
// 20270101 for the year change.
TEST_F(SimpleLogTest, DayChangeOpensTheNewDaysFolderAndFile) {
  struct Crossing {
    LocalTime before, after;
    const char *oldStamp, *newStamp;
  };
  const Crossing crossings[] = {
      {{2026, 12, 15, 23, 59, 59, 999}, {2026, 12, 16, 0, 0, 0, 1}, "261215", "261216"},
      {{2026, 1, 31, 23, 59, 59, 0}, {2026, 2, 1, 0, 0, 0, 0}, "260131", "260201"},
      {{2026, 12, 31, 23, 59, 59, 0}, {2027, 1, 1, 0, 0, 0, 0}, "261231", "270101"},
  };
  for (const auto& c : crossings) {
    now = c.before;
    ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, true, true));
    log.Print(LOG_INFO, "before");
    now = c.after;
    log.Print(LOG_INFO, "after");
    EXPECT_NE(Read(DayFile(c.oldStamp)).find("before"), std::string::npos);
    EXPECT_EQ(Read(DayFile(c.oldStamp)).find("after"), std::string::npos);
    EXPECT_NE(Read(DayFile(c.newStamp)).find("after"), std::string::npos) << c.newStamp;
  }
}

// Two appending starts keep "first". A start without append truncates, and at INFO no start line
// is added, so only "third" remains.
TEST_F(SimpleLogTest, AppendFlagClearEmptiesTheDayFile) {
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, true, true));
  log.Print(LOG_INFO, "first");
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, true, true));
  log.Print(LOG_INFO, "second");
  EXPECT_NE(Read(DayFile("261215")).find("first"), std::string::npos);
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, false, true));
  log.Print(LOG_INFO, "third");
  EXPECT_EQ(Read(DayFile("261215")), "[09:30:05.042][INFO ] third\r\n");
}

// Names are case-sensitive, so "debug", "" and "Trace" all give 3. The stored LOG_LEVEL follows
// each change, and the TRACE change logs its INFO line because 4 passes INFO.
TEST_F(SimpleLogTest, SetLogLevelNameMapsAndStoresTheLevel) {
  const std::string env = dir.file("TIKLO_ENV.ini");
  log.SetEnvFile(env);
  const std::pair<const char*, int> cases[] = {{"TRACE", 4}, {"ERROR", 0}, {"WARN", 1}, {"INFO", 2},
                                               {"debug", 3}, {"", 3},      {"Trace", 3}};
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, true, true));
  for (const auto& [name, level] : cases) {
    log.SetLogLevel_NE(name);
    EXPECT_EQ(log.Level(), level) << name;
    EXPECT_EQ(ini::GetInt(env, "COMMON", "LOG_LEVEL", -1), level) << name;
  }
  EXPECT_NE(Read(DayFile("261215")).find("SetLogLevel_NE [TRACE][4]"), std::string::npos);
}

// At THRD the level, the environment file and the log all stay unchanged.
TEST_F(SimpleLogTest, SetLogLevelNameChangesNothingAtThrd) {
  const std::string env = dir.file("TIKLO_ENV.ini");
  log.SetEnvFile(env);
  ASSERT_TRUE(log.Start(LOG_THRD, dir.path(), kStemAgent, true, true));
  const std::string before = Read(DayFile("261215"));
  log.SetLogLevel_NE("ERROR");
  EXPECT_EQ(log.Level(), 99);
  EXPECT_FALSE(ini::HasKey(env, "COMMON", "LOG_LEVEL"));
  EXPECT_EQ(Read(DayFile("261215")), before);
}

// Before Start a Quilt call does nothing at all. With the threshold at ERROR, an INFO Quilt line
// is still written and handed on with the name "INFO" and the title as given.
TEST_F(SimpleLogTest, QuiltIgnoresTheThresholdAndFeedsTheSink) {
  auto sink = std::make_shared<RecordingSink>();
  log.SetQuiltSink(sink);
  log.Quilt(LOG_INFO, "[T]", "not open");  // nothing written, nothing handed on
  EXPECT_TRUE(sink->calls.empty());
  ASSERT_TRUE(log.Start(LOG_ERROR, dir.path(), kStemAgent, true, true));
  log.Quilt(LOG_INFO, "[TIKLO 바코드] 시작", "amount %d", 1000);
  const std::string line = "[09:30:05.042][QUILT] amount 1000\r\n";
  EXPECT_EQ(Read(DayFile("261215")), line);
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0], "INFO|[TIKLO 바코드] 시작|" + line);
}

// 64 bytes: the 22-byte head, 40 y's and CR LF.
TEST_F(SimpleLogTest, LongLinesAreCutForTheFixedBufferWriters) {
  log.SetMaxLineBytes(64);
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemUpdater, true, true));
  log.Print(LOG_INFO, "%s", std::string(200, 'y').c_str());
  std::string text = Read(DayFile("261215", kStemUpdater));
  EXPECT_EQ(text.size(), 64u);
  EXPECT_TRUE(text.ends_with("y\r\n"));
}

// Four threads of 500 lines each give 2000 line breaks. "...[09" would only appear if a head had
// run straight into a line's tail.
TEST_F(SimpleLogTest, ConcurrentWritersNeverMixWithinALine) {
  ASSERT_TRUE(log.Start(LOG_INFO, dir.path(), kStemAgent, true, true));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 500; ++i) log.Print(LOG_INFO, "thread %d line %d %s", t, i, "....................");
    });
  for (auto& th : threads) th.join();
  std::string text = Read(DayFile("261215"));
  size_t lines = 0, pos = 0;
  while ((pos = text.find("\r\n", pos)) != std::string::npos) {
    ++lines;
    pos += 2;
  }
  EXPECT_EQ(lines, 2000u);
  EXPECT_EQ(text.find("...[09"), std::string::npos);
}
