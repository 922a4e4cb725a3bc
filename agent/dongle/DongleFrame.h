#pragma once
// Reader frames: building command frames with their LRC, checking answer
// frames, bounds-checked access to their parts, and the log dump.
//
// Command frame: STX | length (2, big-endian: command byte through ETX) |
//                command | [sub-command] | data | ETX | LRC
// Answer frame:  STX | length | command | status | payload | ETX | LRC
// LRC: exclusive-or of every byte from offset 1 through ETX.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tiklo::dongle {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;

// Frame check results.
inline constexpr int kFrameValid = 1;
inline constexpr int kFrameLrcError = -98;
inline constexpr int kFrameInvalid = -99;

// Exclusive-or of data[from, to).
std::uint8_t Lrc(const std::uint8_t* data, std::size_t from, std::size_t to);

Bytes BuildCommandFrame(std::uint8_t command, const std::uint8_t* data, std::size_t size, bool withSub = false,
                        std::uint8_t sub = 0);
inline Bytes BuildCommandFrame(std::uint8_t command, const Bytes& data, bool withSub = false, std::uint8_t sub = 0) {
  return BuildCommandFrame(command, data.data(), data.size(), withSub, sub);
}

// A frame that passed the check: its bytes with bounds-checked access.
class ReaderFrame {
 public:
  ReaderFrame() = default;
  explicit ReaderFrame(Bytes bytes) : bytes_(std::move(bytes)) {}

  const Bytes& Raw() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }
  std::uint8_t Command() const { return At(3).value_or(0); }
  std::uint8_t Status() const { return At(4).value_or(0); }
  std::size_t LengthField() const;
  // The bytes between the status byte and ETX.
  Bytes Payload() const;

  std::optional<std::uint8_t> At(std::size_t offset) const;
  // bytes [from, to); nullopt when the range leaves the frame.
  std::optional<Bytes> Slice(std::size_t from, std::size_t to) const;
  // bytes [from, Size() - fromEnd); nullopt when that range is empty or inverted
  // and `allowEmpty` is false.
  std::optional<Bytes> SliceToEnd(std::size_t from, std::size_t fromEnd, bool allowEmpty = false) const;

 private:
  Bytes bytes_;
};

// The structural check of an answer frame: STX, a declared length that
// matches the real length and covers command and status, ETX in its place,
// then the LRC. Returns kFrameValid, kFrameLrcError or kFrameInvalid; `lrc`
// receives the computed and the received LRC when the LRC was compared.
struct LrcPair {
  std::uint8_t computed = 0;
  std::uint8_t received = 0;
};
int CheckAnswerFrame(const std::uint8_t* bytes, std::size_t length, LrcPair* lrc = nullptr);

// "%02X " per byte, a TAB after every 16th byte, "\r\n" after every 32nd
// (not after the last byte).
std::string DongleHexDump(const std::uint8_t* bytes, std::size_t length);
inline std::string DongleHexDump(const Bytes& b) { return DongleHexDump(b.data(), b.size()); }

}  // namespace tiklo::dongle
