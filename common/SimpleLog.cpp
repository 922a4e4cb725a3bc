/*
 * Writes timestamped, level-tagged lines to a log file, either one flat file or a per-day folder
 * and file that is swapped when the clock's date changes. Start stores the level and flags and
 * opens the file under mutex_. Print and PrintV test the level, format the text, cut it to
 * maxLineBytes_ and pass it to WriteLine. WriteLine converts the text to code page 949, checks for
 * a day change and writes the whole line under that same mutex. Quilt skips the threshold and also
 * hands its line to an optional sink. The clock is injected, so every time and date stamp comes
 * from clock_.
 */
#include "common/SimpleLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/Codec.h"
#include "common/IniFile.h"

namespace tiklo {
namespace {

// Links a numeric level to the padded tag written in each line and to the bare name handed to the
// Quilt sink.
struct LevelRow {
  int level;
  const char* tag;
  const char* name;
};
// Every tag is 8 characters wide, so the message column lines up whatever the level.
constexpr LevelRow kLevels[] = {
    {LOG_ERROR, "[ERROR] ", "ERROR"}, {LOG_WARN, "[WARN ] ", "WARN"},   {LOG_INFO, "[INFO ] ", "INFO"},
    {LOG_DEBUG, "[DEBUG] ", "DEBUG"}, {LOG_TRACE, "[TRACE] ", "TRACE"}, {LOG_THRD, "[THRD ] ", "THRD"},
};

// Linear search of the six rows; an unknown level gives nullptr, which LevelTag and LevelName turn
// into "".
const LevelRow* FindLevel(int level) {
  for (const auto& row : kLevels)
    if (row.level == level) return &row;
  return nullptr;
}

void WriteAll(int fd, const std::string& data) {
  // One write call per line; a short write is finished, an error ignored.
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // An interrupted call is retried with the same offset and length.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // After a short write, the next call starts at the first unwritten byte.
    done += static_cast<size_t>(n);
  }
}

// For 9:30:05 and 42 ms this gives "[09:30:05.042]", always 14 characters for in-range fields.
std::string TimePrefix(const LocalTime& t) {
  return Format("[%02d:%02d:%02d.%03d]", t.hour, t.minute, t.second, t.millisecond);
}

}  // namespace

// tm_year counts from 1900 and tm_mon from 0, hence the adjustments; milliseconds are microseconds
// truncated, so 42999 µs gives 42.
LocalTime SystemLocalTime() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  struct tm tmv {};
  ::localtime_r(&tv.tv_sec, &tmv);
  return LocalTime{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour,
                   tmv.tm_min,          tmv.tm_sec,      static_cast<int>(tv.tv_usec / 1000)};
}

const char* LevelTag(int level) {
  const LevelRow* row = FindLevel(level);
  return row ? row->tag : "";
}

const char* LevelName(int level) {
  const LevelRow* row = FindLevel(level);
  return row ? row->name : "";
}

// Matching is exact and case-sensitive: "debug", "Trace" and "" all give DEBUG, and THRD can never
// be chosen by name.
int LevelFromName(std::string_view name) {
  if (name == "ERROR") return LOG_ERROR;
  if (name == "WARN") return LOG_WARN;
  if (name == "INFO") return LOG_INFO;
  if (name == "TRACE") return LOG_TRACE;
  return LOG_DEBUG;
}

CSimpleLog::CSimpleLog(LogClock clock) : clock_(std::move(clock)) {}

// Stop writes the STOP line first when the file is open and DEBUG is enabled.
CSimpleLog::~CSimpleLog() { Stop(); }

// Two digits each of year, month and day: 2026-12-15 gives "261215", and OpenLocked puts "20" in
// front for the folder name.
std::string CSimpleLog::Stamp(const LocalTime& t) const {
  return Format("%02d%02d%02d", t.year % 100, t.month, t.day);
}

// An empty folder or stem returns before any state changes. On an open failure the log stays
// closed with fd_ at -1. The start line is printed after the lock is released because Print
// reaches WriteLine, which locks mutex_ again. It only appears when DEBUG passes Enabled, that is
// at levels 3 and up, including THRD.
bool CSimpleLog::Start(int level, const std::string& folder, const std::string& stem, bool append, bool dayFolder) {
  if (folder.empty() || stem.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    SetLevel(level);
    append_ = append;
    dayFolder_ = dayFolder;
    // The previous file is closed before folder_ and stem_ are replaced, so a restart never leaves
    // two files open.
    CloseLocked();
    folder_ = folder;
    stem_ = stem;
    if (!OpenLocked()) {
      CloseLocked();
      return false;
    }
  }
  Print(LOG_DEBUG, "==========CSimpleLog Start !!===========");
  return true;
}

// The STOP line is printed before the lock is taken, for the same reason as in Start. After Stop,
// IsOpen is false and every Print returns early.
void CSimpleLog::Stop() {
  if (IsOpen()) Print(LOG_DEBUG, "==========CSimpleLog STOP !!===========");
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  stem_.clear();
  folder_.clear();
}

bool CSimpleLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

// filePath_ keeps the last path after closing, so the open test decides what is returned.
std::string CSimpleLog::CurrentFilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0 ? filePath_ : std::string();
}

// Must be called with mutex_ held. In day mode a stem of POS_EXE_20 on 2026-12-15 gives
// folder/20261215/POS_EXE_20261215.log, otherwise folder/stem.log. openDate_ records the stamp
// used, so WriteLine can detect the next day. When the parent folder is missing, mkdir fails
// quietly and the open below returns false.
bool CSimpleLog::OpenLocked() {
  std::string path = folder_;
  if (dayFolder_) {
    openDate_ = Stamp(clock_());
    path += "/20" + openDate_;
    ::mkdir(path.c_str(), 0755);  // an existing folder is no error
    path += "/" + stem_ + openDate_;
  } else {
    path += "/" + stem_;
  }
  path += ".log";
  // Without append, O_TRUNC empties an existing file of the same name.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? O_APPEND : O_TRUNC);
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) return false;
  if (!append_) {
    // Later lines still go to the end, also when another program appends.
    ::close(fd_);
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) return false;
  }
  // Set only after a successful open, so a failed open keeps the earlier path.
  filePath_ = path;
  return true;
}

// Must be called with mutex_ held; calling it on a closed log only resets fd_ to -1.
void CSimpleLog::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Conversion happens before locking, so the lock covers only the day check and the write;
// characters with no code page 949 form become "?". Holding the lock across the write keeps lines
// from different threads whole. On a date change the new day's file is opened with the same
// append_ setting.
void CSimpleLog::WriteLine(const std::string& utf8Line) {
  std::string bytes = Utf8ToCp949Lossy(utf8Line);
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return;
  if (dayFolder_) {
    std::string today = Stamp(clock_());
    if (today != openDate_) {
      CloseLocked();
      if (!OpenLocked()) {
        CloseLocked();  // lines are dropped until the next Start
        return;
      }
    }
  }
  WriteAll(fd_, bytes);
}

// The level is tested before va_start, so a suppressed line costs no formatting; PrintV tests
// again for direct callers.
void CSimpleLog::Print(int level, const char* fmt, ...) {
  if (!Enabled(level)) return;
  va_list args;
  va_start(args, fmt);
  PrintV(level, fmt, args);
  va_end(args);
}

// IsOpen takes and releases the lock, so a Stop in between makes WriteLine drop the line. Worked
// cut: limit 64, head "[09:30:05.042][INFO ] " is 22 bytes, CR LF is 2, so room is 40 and the
// message keeps its first 40 bytes, 64 in all.
void CSimpleLog::PrintV(int level, const char* fmt, va_list args) {
  if (!Enabled(level)) return;
  if (!IsOpen()) return;
  try {
    std::string head = TimePrefix(clock_()) + LevelTag(level);
    std::string message = FormatV(fmt, args);
    if (maxLineBytes_ > 0 && head.size() + message.size() + 2 > maxLineBytes_) {
      // When the head alone fills the limit, room is 0 and the message is emptied.
      size_t room = maxLineBytes_ > head.size() + 2 ? maxLineBytes_ - head.size() - 2 : 0;
      // Cut on a character boundary of the UTF-8 text.
      while (room > 0 && room < message.size() && (static_cast<unsigned char>(message[room]) & 0xC0) == 0x80) --room;
      message.resize(std::min(room, message.size()));
    }
    WriteLine(head + message + "\r\n");
  } catch (...) {
    WriteLine(TimePrefix(clock_()) + LevelTag(LOG_ERROR) + "[CSimpleLog::Print] try~catch error!!\r\n");
  }
}

// Quilt needs only an open file: the threshold is never tested, and level only chooses the name
// given to the sink. maxLineBytes_ is not applied here. The sink is copied under the lock and
// called without it, and it receives the line before the file does; a null title becomes "".
void CSimpleLog::Quilt(int level, const char* title, const char* fmt, ...) {
  if (!IsOpen()) return;
  try {
    va_list args;
    va_start(args, fmt);
    std::string message = FormatV(fmt, args);
    va_end(args);
    std::string line = TimePrefix(clock_()) + "[QUILT] " + message + "\r\n";
    std::shared_ptr<IQuiltSink> sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sink = sink_;
    }
    if (sink) sink->Enqueue(LevelName(level), title ? title : "", line);
    WriteLine(line);
  } catch (...) {
    WriteLine(TimePrefix(clock_()) + LevelTag(LOG_ERROR) + "[CSimpleLog::Quilt] try~catch error!!\r\n");
  }
}

// At THRD it returns before any change, log line or file write. The new level is applied before
// Print, so the INFO line appears only when the new level is INFO or higher. The level is stored
// as its number, for example "4" for TRACE.
void CSimpleLog::SetLogLevel_NE(const std::string& levelName) {
  if (Level() == LOG_THRD) return;
  int level = LevelFromName(levelName);
  SetLevel(level);
  Print(LOG_INFO, "SetLogLevel_NE [%s][%d]", levelName.c_str(), level);
  std::string envFile;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    envFile = envFile_;
  }
  if (!envFile.empty()) ini::WriteString(envFile, "COMMON", "LOG_LEVEL", std::to_string(level));
}

// The lock guards sink_ because Quilt copies it from other threads.
void CSimpleLog::SetQuiltSink(std::shared_ptr<IQuiltSink> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

// Guarded by the lock because SetLogLevel_NE reads envFile_ under it.
void CSimpleLog::SetEnvFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  envFile_ = path;
}

// The function-local static is built on first call with the system clock, and its destructor runs
// Stop at exit.
CSimpleLog& Log() {
  static CSimpleLog instance;
  return instance;
}

}  // namespace tiklo
