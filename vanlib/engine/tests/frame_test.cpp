/*
 * Checks the LRC helpers and the two frame readers. FrameReader takes one byte per push and stops
 * on a control byte, after the byte following ETX, on LF, or at its capacity. LengthFrameReader
 * instead reads a four-digit body length after STX and stops after that many bytes plus seven.
 */
#include "control_bytes.h"
#include "frame.h"

#include <gtest/gtest.h>

using namespace qdn::engine;

TEST(Lrc, XorOfBodyAndEtxWithBitFive) {
    // "AB" ETX: 0x41 ^ 0x42 ^ 0x03 = 0x00 -> 0x20
    EXPECT_EQ(lrcOf(std::string("AB\x03")), 0x20);
    std::string req = std::string("\x02") + "1100" + ETX;
    // withLrc appends one byte, the LRC of everything after STX up to and including ETX.
    std::string wire = withLrc(req);
    ASSERT_EQ(wire.size(), req.size() + 1);
    EXPECT_EQ(wire.back(), lrcOf(req.substr(1)));
    EXPECT_TRUE(lrcMatches(wire));
    std::string bad = wire;
    bad.back() ^= 0x01;
    EXPECT_FALSE(lrcMatches(bad));
    // A lone ACK and an empty string hold no frame, so neither matches.
    EXPECT_FALSE(lrcMatches(std::string(1, ACK)));
    EXPECT_FALSE(lrcMatches(""));
}

TEST(FrameReader, StopRules) {
    struct Case {
        std::string input;
        // push returns true on the byte that completes the frame, so bytes after it are never fed.
        size_t expectedLength;  // bytes held when the frame completes
        const char* what;
    };
    const std::string full = withLrc(std::string("\x02") + "ABC" + ETX);
    const Case cases[] = {
        {std::string(1, ACK) + "xyz", 1, "ACK alone"},
        {std::string(1, NAK), 1, "NAK alone"},
        {std::string(1, EOT), 1, "EOT alone"},
        {std::string(3, ENQ) + "x", 3, "three ENQ"},
        {full + "trailing", full.size(), "frame ends one byte after ETX"},
        {std::string("\x02") + "AB\nCD", 4, "LF ends a frame"},
    };
    for (const auto& c : cases) {
        FrameReader r;
        size_t fed = 0;
        for (char b : c.input) {
            ++fed;
            if (r.push(b)) break;
        }
        EXPECT_TRUE(r.complete()) << c.what;
        EXPECT_EQ(r.data().size(), c.expectedLength) << c.what;
    }
}

TEST(FrameReader, NeverHoldsMoreThanItsCapacity) {
    // With no stop byte in the input, the reader completes when it holds exactly its 16-byte
    // capacity.
    FrameReader r(16);
    for (int i = 0; i < 100 && !r.push('x'); ++i) {
    }
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.data().size(), 16u);
}

TEST(LengthFrameReader, ReadsLPlusSevenWithEtxAndLfInside) {
    std::string body = std::string("AB") + ETX + LF + "CD";  // 6 bytes with ETX and LF inside
    // Four length digits plus STX, the closing ETX and the LRC make the seven; the ETX and LF
    // inside the body do not end the frame.
    std::string frame = withLrc(std::string("\x02") + "0006" + body + ETX);
    LengthFrameReader r;
    size_t fed = 0;
    for (char b : frame + "extra") {
        ++fed;
        if (r.push(b)) break;
    }
    EXPECT_TRUE(r.wellFormed());
    EXPECT_EQ(r.data(), frame);
    EXPECT_EQ(frame.size(), 6u + 7u);
}

TEST(LengthFrameReader, RejectsBadLengthDigitsAndStart) {
    // "00X5" has a non-digit in the length and "Q0005" lacks STX; the reader still completes but
    // is not well formed.
    for (std::string in : {std::string("\x02") + "00X5abc", std::string("Q0005")}) {
        LengthFrameReader r;
        for (char b : in)
            if (r.push(b)) break;
        EXPECT_TRUE(r.complete());
        EXPECT_FALSE(r.wellFormed()) << in;
    }
}
