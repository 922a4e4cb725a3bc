// ISO 9564-1 format 0 PIN block, encrypted with single DES under the terminal PIN key.
#pragma once

#include <string>
#include <string_view>

namespace qdn::engine {

struct PinBlockResult {
    int result = -1;        // 0 ok, -1 error
    std::string lengthText;  // "%04d"
    std::string text;        // the 16-character block, or the error text
    std::string logLine;     // what the day log gets (never the PIN or the block in the clear)
};

// The clear format-0 block (PIN field XOR PAN field) as 16 hex characters; empty on bad input.
std::string clearPinBlockHex(std::string_view pan, std::string_view pin);

PinBlockResult makePinBlock(std::string_view tpkHex, int cardLength, std::string_view cardDigits, int pinLength,
                            std::string_view pinDigits);

}  // namespace qdn::engine
