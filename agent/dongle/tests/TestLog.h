/*
 * Each instance creates a fresh temporary folder named from the process id and a counter, and
 * starts the process-wide log at trace level into it. The destructor stops the log and deletes the
 * folder. Text reads the log's current file and converts it from code page 949 to UTF-8, returning
 * an empty string when the file cannot be read.
 */
#pragma once
// Captures the process log of a test in a temporary folder.
#include <filesystem>
#include <string>

#include "common/Codec.h"
#include "common/IniFile.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle::testing {

class TestLog {
 public:
  TestLog() {
    dir_ = std::filesystem::temp_directory_path() /
           ("dongle_log_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    Log().Start(LOG_TRACE, dir_.string(), "TEST_", false, false);
  }
  ~TestLog() {
    Log().Stop();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Text() const {
    auto bytes = ini::ReadFileBytes(Log().CurrentFilePath());
    return bytes ? Cp949ToUtf8Lossy(*bytes) : std::string();
  }
  bool Contains(const std::string& s) const { return Text().find(s) != std::string::npos; }

 private:
  // The counter gives each instance in one process its own folder name.
  static inline int counter_ = 0;
  std::filesystem::path dir_;
};

}  // namespace tiklo::dongle::testing
