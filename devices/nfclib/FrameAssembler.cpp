#include "FrameAssembler.h"

#include <algorithm>

namespace tiklo::nfclib {

namespace {
// Index of the next STX after position 0, or size when there is none.
std::size_t NextStart(const std::vector<std::uint8_t>& buf, std::size_t limit) {
  auto end = buf.begin() + static_cast<std::ptrdiff_t>(std::min(limit, buf.size()));
  auto it = std::find(buf.begin() + 1, end, kStx);
  return static_cast<std::size_t>(it - buf.begin());
}
}  // namespace

std::vector<Frame> FrameAssembler::Push(const std::uint8_t* data, std::size_t size) {
  std::vector<Frame> out;
  if (data && size) buffer_.insert(buffer_.end(), data, data + size);
  Cut(out);
  return out;
}

std::vector<Frame> FrameAssembler::Flush() {
  // The pending bytes up to the next frame start are one bad frame; what
  // follows may still hold whole frames.
  std::vector<Frame> out;
  while (!buffer_.empty()) {
    std::size_t next = NextStart(buffer_, buffer_.size());
    out.emplace_back(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next));
    Cut(out);
  }
  return out;
}

void FrameAssembler::Cut(std::vector<Frame>& out) {
  auto take = [&](std::size_t n) {
    out.emplace_back(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  };
  while (!buffer_.empty()) {
    if (buffer_[0] != kStx) {
      // Stray bytes up to the next frame start; without a start yet, wait:
      // the time-out hands them on.
      std::size_t next = NextStart(buffer_, buffer_.size());
      if (next == buffer_.size()) return;
      take(next);
      continue;
    }
    if (buffer_.size() < 3) return;
    std::size_t length = (static_cast<std::size_t>(buffer_[1]) << 8) | buffer_[2];
    std::size_t total = length + 4;
    if (length < 2 || total > kMaxFrameBytes) {
      // Not a frame start after all.
      take(NextStart(buffer_, buffer_.size()));
      continue;
    }
    if (buffer_.size() < total) return;
    if (buffer_[total - 2] != kEtx) {
      // The declared length does not end at an ETX: a byte was lost. Give up
      // this frame at the next start inside it, if any.
      take(NextStart(buffer_, total));
      continue;
    }
    take(total);
  }
}

}  // namespace tiklo::nfclib
