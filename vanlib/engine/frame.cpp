/*
 * Computes and checks the frame checksum and collects incoming bytes into frames. lrcOf, withLrc
 * and lrcMatches share one checksum rule, applied to the bytes after STX through ETX. FrameReader
 * and LengthFrameReader each collect bytes pushed one at a time until their stop rule fires. After
 * that, every push is ignored and returns true; only FrameReader can be reset.
 */
#include "frame.h"

#include "control_bytes.h"

namespace qdn::engine {

char lrcOf(std::string_view bytes) {
    unsigned char x = 0;
    for (unsigned char c : bytes) x ^= c;
    // Example: the single byte ETX XORs to 0x03, and setting bit 5 gives 0x23 ('#').
    return static_cast<char>(x | 0x20);
}

std::string withLrc(std::string_view request) {
    std::string out(request);
    // The first byte, the STX, is left out of the checksum. An empty request gets the LRC of
    // nothing, 0x20.
    out += lrcOf(request.empty() ? request : request.substr(1));
    return out;
}

bool lrcMatches(std::string_view frame) {
    // The checksum runs from after STX through ETX, so the frame STX 'A' ETX needs ('A' XOR 0x03)
    // OR 0x20 as its last byte.
    if (frame.size() < 3 || frame.front() != STX || frame[frame.size() - 2] != ETX) return false;
    return frame.back() == lrcOf(frame.substr(1, frame.size() - 2));
}

bool FrameReader::push(char byte) {
    if (complete_) return true;
    // A full reader completes without storing the new byte.
    if (data_.size() >= capacity_) return complete_ = true;
    data_ += byte;
    if (byte == ACK || byte == NAK || byte == LF || byte == EOT) return complete_ = true;
    if (data_.size() >= 3) {
        bool threeEnq = data_[0] == ENQ && data_[1] == ENQ && data_[2] == ENQ;
        bool threeEot = data_[0] == EOT && data_[1] == EOT && data_[2] == EOT;
        if (threeEnq || threeEot) return complete_ = true;
    }
    // The newest byte follows an ETX, so it is the LRC.
    if (data_.size() >= 2 && data_[data_.size() - 2] == ETX) return complete_ = true;
    if (data_.size() >= capacity_) return complete_ = true;
    return false;
}

bool LengthFrameReader::push(char byte) {
    if (complete_) return true;
    data_ += byte;
    if (byte == NAK) return complete_ = true;
    if (data_.size() == 1 && byte != STX) {
        wellFormed_ = false;
        return complete_ = true;
    }
    // The four length digits are complete after STX: L "0012" gives expected_ 19, made of STX,
    // four digits, 12 bytes, ETX and LRC.
    if (data_.size() == 5) {
        size_t length = 0;
        for (size_t i = 1; i <= 4; ++i) {
            char c = data_[i];
            if (c < '0' || c > '9') {
                wellFormed_ = false;
                return complete_ = true;
            }
            length = length * 10 + static_cast<size_t>(c - '0');
        }
        expected_ = length + 7;
    }
    if (expected_ != 0 && data_.size() >= expected_) return complete_ = true;
    // Caps the frame at kLengthFrameCapacity bytes, even when the length digits promise more.
    if (data_.size() >= kLengthFrameCapacity) return complete_ = true;
    return false;
}

}  // namespace qdn::engine
