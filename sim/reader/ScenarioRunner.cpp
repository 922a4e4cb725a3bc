/*
 * Loads a script of reader control lines and plays it against a ReaderModel over successive Run
 * calls. Run executes lines in order until a wait line sets a deadline or a wait-for line sets a
 * target for received commands, then returns. Later calls resume once the clock or the model's
 * counters allow. Every other line goes to ReaderModel::Control, and any error text is collected
 * without stopping the script.
 */
#include "ScenarioRunner.h"

#include <fstream>
#include <sstream>

namespace tiklo::sim {

namespace {
struct NameRow {
  const char* name;
  std::uint8_t code;
};
// Names accepted by wait-for lines; CARD_DETECTION is not listed, so it must be given as a hex
// byte.
constexpr NameRow kNames[] = {
    {"MCU_RESET", 0xD0},          {"FW_VERSION", 0xD1},         {"FW_UPGRADE", 0xD2},
    {"CARD_READ_START", 0xD3},    {"CARD_READ_STOP", 0xD4},     {"APDU_COMMAND", 0xD5},
    {"APDU_COMMAND_END", 0xD6},   {"ORVIL_FIRST_BLOCK", 0xD7},  {"ORVIL_SECOND_BLOCK", 0xD8},
    {"RF_VERSION", 0xE0},         {"SIGN_IMAGE_COMMAND", 0xE6}, {"BEEP_LED_COMMAND", 0xE7},
    {"BLE", 0xEE},
};
// Strips spaces, tabs and carriage returns so CRLF scripts work; an all-blank line becomes "".
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
}  // namespace

// Text that is not a name is read as base 16, so "D5" gives 0xD5; trailing characters or a value
// over 0xFF give nullopt.
std::optional<std::uint8_t> ParseCommandByte(const std::string& text) {
  for (const auto& row : kNames)
    if (text == row.name) return row.code;
  try {
    std::size_t used = 0;
    unsigned long v = std::stoul(text, &used, 16);
    if (used == text.size() && v <= 0xFF) return static_cast<std::uint8_t>(v);
  } catch (...) {
  }
  return std::nullopt;
}

// Only an unreadable file is an error here; line contents are checked when they run.
std::string ScenarioRunner::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "cannot read " + path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  LoadLines(lines);
  return "";
}

// Comments and blank lines are dropped, and playback restarts at the first kept line.
void ScenarioRunner::LoadLines(const std::vector<std::string>& lines) {
  lines_.clear();
  for (const auto& l : lines) {
    std::string t = Trim(l);
    if (!t.empty() && t[0] != '#') lines_.push_back(t);
  }
  next_ = 0;
}

// Only timed waits count, so a pending wait-for also yields -1; a passed deadline gives 0.
int ScenarioRunner::DueInMs(Clock::time_point now) const {
  if (!waitUntil_) return -1;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*waitUntil_ - now).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

void ScenarioRunner::Run(ReaderModel& model, Clock::time_point now, std::vector<Bytes>& out,
                         std::vector<std::string>& errors) {
  for (;;) {
    if (waitUntil_) {
      if (now < *waitUntil_) return;
      waitUntil_.reset();
    }
    if (waitFor_) {
      // The target counts frames since the model started, not since this line, so a command
      // already received often enough passes at once.
      if (model.Received(waitFor_->command) < waitFor_->target) return;
      waitFor_.reset();
    }
    if (next_ >= lines_.size() || model.Unplugged()) return;
    const std::string line = lines_[next_++];
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    if (verb == "wait") {
      try {
        // The deadline is relative to the `now` of this call. A non-numeric value is reported, and
        // the script continues without pausing.
        waitUntil_ = now + std::chrono::milliseconds(std::stol(a));
      } catch (...) {
        errors.push_back("bad wait: " + line);
      }
    } else if (verb == "wait-for") {
      auto cmd = ParseCommandByte(a);
      std::size_t count = 1;
      try {
        if (!b.empty()) count = std::stoul(b);
      } catch (...) {
        // A bad count invalidates the whole line.
        cmd.reset();
      }
      if (!cmd) errors.push_back("bad wait-for: " + line);
      else waitFor_ = WaitFor{*cmd, count};
    } else {
      std::string err = model.Control(line, out);
      if (!err.empty()) errors.push_back(line + ": " + err);
    }
  }
}

}  // namespace tiklo::sim
