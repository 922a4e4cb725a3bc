#pragma once
// Cuts the reader's byte stream into frames: STX, two length bytes (big-endian,
// command byte through ETX), the counted bytes, LRC. Nothing is judged here
// beyond finding the frame ends: frames with a wrong LRC go out as they are,
// stray bytes and frames that stop short go out as bad frames, so the receiver
// sees every byte the reader sent.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tiklo::nfclib {

using Frame = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
// Largest frame we wait for; a longer declared length marks a false start.
inline constexpr std::size_t kMaxFrameBytes = 8192;

class FrameAssembler {
 public:
  // Adds received bytes; returns the frames that are now complete, in order.
  std::vector<Frame> Push(const std::uint8_t* data, std::size_t size);
  // Called when no byte arrived for the frame time-out (or the port closed):
  // what is pending goes out: the bytes up to the next frame start as one bad
  // frame, then any whole frames behind them, then the rest.
  std::vector<Frame> Flush();
  bool HasPending() const { return !buffer_.empty(); }

 private:
  void Cut(std::vector<Frame>& out);
  std::vector<std::uint8_t> buffer_;
};

}  // namespace tiklo::nfclib
