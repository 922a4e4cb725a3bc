// Control bytes of the VAN host dialogue and its message frames.
#pragma once

namespace qdn::engine {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char LF = 0x0A;
constexpr char NAK = 0x15;
constexpr char FS = 0x1C;

}  // namespace qdn::engine
