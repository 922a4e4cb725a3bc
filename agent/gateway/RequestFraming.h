#pragma once
// Receive-side framing of a POS request: JSON_DATA=[ ... ]JSON_END, received
// in reads that are each cut at their first zero byte, URL-decoded for the web
// installation. Plain C++ so that the fuzz target and the tests drive it alone.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tiklo::gateway {

inline constexpr std::string_view kFrameStart = "JSON_DATA=[";
inline constexpr std::string_view kFrameEnd = "]JSON_END";
// Largest read handed to the accumulator at once.
inline constexpr size_t kReadChunkBytes = 30000;

// Web form decoding: "%" and the two characters after it give one byte (the
// hex number those characters begin with; nothing when the first is no hex
// digit); "+" gives a blank; a "%" with fewer than two characters after it
// ends the text. The result ends at its first zero byte.
std::string UrlDecode(std::string_view text);

// The text between the first start marker and the first end marker after it;
// nullopt when a marker is missing or nothing lies between them.
std::optional<std::string> ExtractPayload(std::string_view text);

bool IsValidUtf8(std::string_view text);

// What the accumulator of one connection holds after a read.
enum class FrameState {
  Empty,      // nothing received yet
  Partial,    // waiting for the end marker
  Complete,   // a payload is ready
  NoMarkers,  // the end marker arrived but the frame is unusable (or empty)
  TooLarge,   // the size cap was passed before the end marker
};

// Per-connection accumulator. A request may arrive over several reads; it is
// complete when the end marker has arrived (in the decoded text for the web
// installation).
class CRequestAccumulator {
 public:
  CRequestAccumulator(bool urlDecode, size_t maxBytes) : urlDecode_(urlDecode), maxBytes_(maxBytes) {}

  // Appends one read, up to its first zero byte, and returns the new state.
  FrameState Append(std::string_view chunk);
  FrameState State() const { return state_; }
  // The text as the listener reads it (decoded for the web installation).
  const std::string& Text() const { return text_; }
  size_t RawSize() const { return rawSize_; }
  // Valid after Complete: the payload between the markers (UTF-8 not yet checked).
  const std::string& Payload() const { return payload_; }
  void Reset();

 private:
  bool urlDecode_;
  size_t maxBytes_;
  size_t rawSize_ = 0;
  std::string text_;     // decoded so far
  std::string pending_;  // an escape not yet complete (web installation)
  bool ended_ = false;   // a decoded zero byte ended the text
  std::string payload_;
  FrameState state_ = FrameState::Empty;
};

}  // namespace tiklo::gateway
