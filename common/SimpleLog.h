#pragma once
// The day log of each program: Log/TikLoLog/20yymmdd/<stem>yymmdd.log, one
// line per call, "[HH:MM:SS.mmm]" + level tag + message + CR LF, written in
// code page 949.
#include <atomic>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tiklo {

enum LogLevel : int {
  LOG_ERROR = 0,
  LOG_WARN = 1,
  LOG_INFO = 2,
  LOG_DEBUG = 3,
  LOG_TRACE = 4,
  LOG_THRD = 99,
};

// File stems of the three programs.
inline constexpr const char* kStemAgent = "POS_EXE_20";
inline constexpr const char* kStemUpdater = "UPDATE_20";
inline constexpr const char* kStemLogMgr = "LOG_MGR_20";

struct LocalTime {
  int year = 2000;  // four digits
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
using LogClock = std::function<LocalTime()>;
LocalTime SystemLocalTime();

// Receives the milestone lines of Quilt (the cloud log sender).
class IQuiltSink {
 public:
  virtual ~IQuiltSink() = default;
  virtual void Enqueue(const std::string& levelName, const std::string& title, const std::string& line) = 0;
};

const char* LevelTag(int level);   // "[INFO ] ", "" for an unknown level
const char* LevelName(int level);  // "INFO", "" for an unknown level
int LevelFromName(std::string_view name);  // for SetLogLevel_NE: unknown names give DEBUG

class CSimpleLog {
 public:
  explicit CSimpleLog(LogClock clock = SystemLocalTime);
  ~CSimpleLog();
  CSimpleLog(const CSimpleLog&) = delete;
  CSimpleLog& operator=(const CSimpleLog&) = delete;

  bool Start(int level, const std::string& folder, const std::string& stem, bool append, bool dayFolder);
  void Stop();
  void SetLevel(int level) { level_.store(level, std::memory_order_relaxed); }
  int Level() const { return level_.load(std::memory_order_relaxed); }
  bool IsOpen() const;

  // Level test before any formatting: suppressed lines cost one comparison.
  bool Enabled(int level) const { return level == LOG_THRD || level <= Level(); }
  void Print(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void PrintV(int level, const char* fmt, va_list args);
  void Quilt(int level, const char* title, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
  // Sets the level from a level name and stores it as LOG_LEVEL of the
  // environment file; nothing happens while the level is THRD.
  void SetLogLevel_NE(const std::string& levelName);

  void SetQuiltSink(std::shared_ptr<IQuiltSink> sink);
  void SetEnvFile(const std::string& path);
  // Updater and log manager format into a fixed buffer; 0 means no limit.
  void SetMaxLineBytes(size_t bytes) { maxLineBytes_ = bytes; }
  std::string CurrentFilePath() const;

 private:
  bool OpenLocked();
  void CloseLocked();
  void WriteLine(const std::string& utf8Line);
  std::string Stamp(const LocalTime& t) const;

  LogClock clock_;
  std::atomic<int> level_{LOG_INFO};
  bool append_ = true;
  bool dayFolder_ = true;
  std::string stem_;
  std::string folder_;
  std::string openDate_;
  std::string filePath_;
  int fd_ = -1;
  size_t maxLineBytes_ = 0;
  std::string envFile_;
  std::shared_ptr<IQuiltSink> sink_;
  mutable std::mutex mutex_;  // the day change and the write of each line
};

// The process-wide writer of the running program.
CSimpleLog& Log();

}  // namespace tiklo

// Shorthand used throughout the programs.
#define TLOG(level, ...)                                                   \
  do {                                                                     \
    if (::tiklo::Log().Enabled(level)) ::tiklo::Log().Print(level, __VA_ARGS__); \
  } while (0)
