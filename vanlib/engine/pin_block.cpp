/*
 * Builds an ISO 9564 format 0 PIN block: clearPinBlockHex XORs a PAN field and a PIN field into 16
 * hex characters, and makePinBlock checks the key, card and PIN inputs, builds that block and
 * encrypts it with desEncryptHex under the terminal PIN key. Every failure returns result -1 with
 * a length text, an error text and a log line.
 */
#include "pin_block.h"

#include "des_cipher.h"

namespace qdn::engine {
namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

PinBlockResult failure(const char* length, const char* text, const char* log) {
    return PinBlockResult {-1, length, text, log};
}

}  // namespace

std::string clearPinBlockHex(std::string_view pan, std::string_view pin) {
    if (pan.size() <= 12 || !allDigits(pan) || pin.empty() || pin.size() > 12 || !allDigits(pin)) return {};
    // PAN field: "0000" and the 12 digits before the check digit.
    std::string panField = "0000" + std::string(pan.substr(pan.size() - 13, 12));
    // PIN field: "0", length, digits, "F" fill.
    std::string pinField = "0";
    // The length is one hex character: PIN 1234 gives 041234FFFFFFFFFF.
    pinField += "0123456789ABC"[pin.size()];
    pinField += pin;
    pinField.resize(16, 'F');
    // For PAN 4111111111111111 the PAN field is 0000111111111111, the 12 digits before the last
    // one; both fields are 16 hex characters, so each gives 8 bytes.
    auto a = hexToBytes(panField), b = hexToBytes(pinField);
    std::string x(8, '\0');
    for (size_t i = 0; i < 8; ++i) x[i] = static_cast<char>((*a)[i] ^ (*b)[i]);
    return hexUpper(x);
}

PinBlockResult makePinBlock(std::string_view tpkHex, int cardLength, std::string_view cardDigits, int pinLength,
                            std::string_view pinDigits) {
    if (!isHex16(tpkHex)) return failure("0008", "TPK FAIL", "APP->PINENC] TPK FAIL");
    // The given lengths are checked against the texts themselves (never read past them).
    if (cardLength <= 12) return failure("0016", "Mismatch CD Data", "APP->PINENC] Lack CardNo Data/Len Fail ");
    if (static_cast<size_t>(cardLength) != cardDigits.size() || !allDigits(cardDigits)) {
        PinBlockResult r = failure("0016", "Mismatch CD Data", "");
        r.logLine = "APP->PINENC] Mismatch CardNo Data/Len Fail[" + std::to_string(cardLength) + "]=[" +
                    std::to_string(cardDigits.size()) + "]!!";
        return r;
    }
    // Here the PIN must be 1 to 9 digits, narrower than the 12 clearPinBlockHex accepts; only the
    // first pinLength characters of pinDigits are used.
    if (pinLength <= 0) return failure("0012", "Pwd Len Fail", "APP->PINENC] Pwd Len Fail!");
    if (pinLength >= 10) return failure("0016", "OverFlow Pwd Len", "APP->PINENC] OverFlow Pwd Len!");
    if (pinDigits.size() < static_cast<size_t>(pinLength) || !allDigits(pinDigits.substr(0, pinLength)))
        return failure("0013", "Mismatch Data", "APP->PINENC] Mismatch Pwd Data/Ln Fail!");
    std::string clear = clearPinBlockHex(cardDigits, pinDigits.substr(0, pinLength));
    auto enc = desEncryptHex(tpkHex, clear);
    if (clear.empty() || !enc) return failure("0008", "TPK FAIL", "APP->PINENC] TPK FAIL");
    // Success reports length 0016 and logs the block only as stars.
    PinBlockResult r {0, "0016", *enc, ""};
    r.logLine = "APP->PINENC] OutPin[0016]=[****************]";
    return r;
}

}  // namespace qdn::engine
