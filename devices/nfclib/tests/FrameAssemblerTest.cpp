/*
 * Checks that FrameAssembler cuts a byte stream into frames and passes everything else on
 * unchanged. Push returns the frames it can close now, and Flush hands out whatever is still
 * waiting. The frames here are 0x02, a big-endian length, that many bytes, then one last byte.
 * Each case uses a fresh assembler and ends with nothing pending.
 */
#include "FrameAssembler.h"

#include <gtest/gtest.h>

using tiklo::nfclib::Frame;
using tiklo::nfclib::FrameAssembler;

namespace {
// Each int is cut to its low byte.
Frame Bytes(std::initializer_list<int> v) {
  Frame f;
  for (int b : v) f.push_back(static_cast<std::uint8_t>(b));
  return f;
}
// Length 0x0003 covers EE 04 03; the final EA is the XOR of bytes 1 to 5 (00^03^EE^04^03).
const Frame kBle = Bytes({0x02, 0x00, 0x03, 0xEE, 0x04, 0x03, 0xEA});
const Frame kVersion = Bytes({0x02, 0x00, 0x02, 0xD1, 0x03, 0xD0});
}  // namespace

TEST(FrameAssembler, CutsFramesAcrossAnySplitOfTheStream) {
  Frame stream = kBle;
  stream.insert(stream.end(), kVersion.begin(), kVersion.end());
  // Split runs from 0 to the full size, so each end includes an empty push, and every cut inside a
  // header or body is tried once.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    FrameAssembler a;
    auto first = a.Push(stream.data(), split);
    auto second = a.Push(stream.data() + split, stream.size() - split);
    first.insert(first.end(), second.begin(), second.end());
    ASSERT_EQ(first.size(), 2u) << "split " << split;
    EXPECT_EQ(first[0], kBle);
    EXPECT_EQ(first[1], kVersion);
    EXPECT_FALSE(a.HasPending());
  }
}

TEST(FrameAssembler, PassesBadInputThroughInsteadOfDroppingIt) {
  struct Case {
    const char* name;
    Frame input;
    std::vector<Frame> now;        // delivered at once
    std::vector<Frame> afterFlush;  // delivered at the time-out
  };
  Frame badLrc = kBle;
  badLrc.back() ^= 0xFF;
  Frame withJunk = Bytes({0xAA, 0xBB});
  withJunk.insert(withJunk.end(), kBle.begin(), kBle.end());
  // This header declares 0x20 bytes, which means 36 bytes in all, so the 12 bytes given never
  // complete it.
  Frame truncatedThenNext = Bytes({0x02, 0x00, 0x20, 0xD5, 0x00});
  truncatedThenNext.insert(truncatedThenNext.end(), kBle.begin(), kBle.end());
  // By these expectations, a length below two or above the assembler's limit goes out at once. A
  // frame that has started waits for Flush, which then separates the short frame from the good one
  // behind it.
  const std::vector<Case> cases = {
      {"wrong LRC goes out as a frame", badLrc, {badLrc}, {}},
      {"stray bytes before a frame", withJunk, {Bytes({0xAA, 0xBB}), kBle}, {}},
      {"stray bytes alone wait for the time-out", Bytes({0x55, 0x66}), {}, {Bytes({0x55, 0x66})}},
      {"a frame that stops short", Bytes({0x02, 0x00, 0x09, 0xD9, 0x00}), {}, {Bytes({0x02, 0x00, 0x09, 0xD9, 0x00})}},
      {"a short frame followed by a good one", truncatedThenNext, {},
       {Bytes({0x02, 0x00, 0x20, 0xD5, 0x00}), kBle}},
      {"impossible length", Bytes({0x02, 0x00, 0x01, 0x03}), {Bytes({0x02, 0x00, 0x01, 0x03})}, {}},
      {"declared length beyond the limit", Bytes({0x02, 0xFF, 0xFF, 0xD1}), {Bytes({0x02, 0xFF, 0xFF, 0xD1})}, {}},
      {"three bytes only", Bytes({0x02, 0x00, 0x03}), {}, {Bytes({0x02, 0x00, 0x03})}},
  };
  for (const auto& c : cases) {
    FrameAssembler a;
    EXPECT_EQ(a.Push(c.input.data(), c.input.size()), c.now) << c.name;
    EXPECT_EQ(a.Flush(), c.afterFlush) << c.name;
    EXPECT_FALSE(a.HasPending()) << c.name;
  }
}
