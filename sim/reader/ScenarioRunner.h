#pragma once
// Scenario files: one control command per line, plus
//   wait <ms>                   pause the script
//   wait-for <command> [count]  pause until the reader has received that command
//                               (name or hex byte) count times in all (default 1)
// Blank lines and lines starting with '#' are skipped.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReaderModel.h"

namespace tiklo::sim {

class ScenarioRunner {
 public:
  using Clock = std::chrono::steady_clock;
  // Loads the file; an error text when a line cannot be understood.
  std::string Load(const std::string& path);
  void LoadLines(const std::vector<std::string>& lines);
  // Runs the lines that are due; frames to send go to `out`, errors to `errors`.
  void Run(ReaderModel& model, Clock::time_point now, std::vector<Bytes>& out, std::vector<std::string>& errors);
  bool Done() const { return next_ >= lines_.size() && !waitUntil_ && !waitFor_; }
  // Milliseconds until the next timed step is due (-1: none).
  int DueInMs(Clock::time_point now) const;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::optional<Clock::time_point> waitUntil_;
  struct WaitFor {
    std::uint8_t command;
    std::size_t target;
  };
  std::optional<WaitFor> waitFor_;
};

std::optional<std::uint8_t> ParseCommandByte(const std::string& text);

}  // namespace tiklo::sim
