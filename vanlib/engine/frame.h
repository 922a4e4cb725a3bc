// Frames of the host dialogue: STX, body, ETX, LRC. The LRC is the XOR of every
// byte after STX up to and including ETX, with bit 5 set, so it is never a
// control byte. The readers are plain state machines fed one byte at a time,
// so the socket code, the simulator and the fuzz target share them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qdn::engine {

constexpr size_t kFrameCapacity = 4096;        // receive buffer of one frame
constexpr size_t kLengthFrameCapacity = 2048;  // receive buffer of a length-framed answer

// XOR of all bytes, OR 0x20.
char lrcOf(std::string_view bytes);
// The request as sent: the request followed by the LRC of everything after its first byte.
std::string withLrc(std::string_view request);
// True when the frame has at least STX, ETX, LRC, starts with STX and its last byte is the
// LRC of the bytes between the first and the last.
bool lrcMatches(std::string_view frame);

// Reads one frame: stops when full, on ACK, NAK, LF or EOT, after three ENQ or three
// EOT at the start, or when the byte before the newest one is ETX (the LRC arrived).
class FrameReader {
public:
    explicit FrameReader(size_t capacity = kFrameCapacity) : capacity_(capacity) {}
    // Stores the byte (when there is room); true when the frame is complete.
    bool push(char byte);
    bool complete() const { return complete_; }
    const std::string& data() const { return data_; }
    void reset() { data_.clear(); complete_ = false; }

private:
    size_t capacity_;
    std::string data_;
    bool complete_ = false;
};

// Reads a length-framed answer: STX, four ASCII digits L, L bytes, ETX, LRC
// (L + 7 bytes in all). Stops at that total, on NAK, when full, and at once when
// the first byte is not STX or the length digits are not digits.
class LengthFrameReader {
public:
    bool push(char byte);
    bool complete() const { return complete_; }
    // False when the frame cannot be a length-framed answer (bad start or length digits).
    bool wellFormed() const { return wellFormed_; }
    const std::string& data() const { return data_; }

private:
    std::string data_;
    size_t expected_ = 0;
    bool complete_ = false;
    bool wellFormed_ = true;
};

}  // namespace qdn::engine
