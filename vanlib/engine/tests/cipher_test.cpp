/*
 * Checks the DES helpers, the track, card-record and mixing ciphers, and the PIN block builder
 * against fixed inputs. The cipher checks go by known vectors or by round trip, each case traced
 * through encrypt then decrypt. The PIN block checks cover both the clear block and makePinBlock's
 * result code, length text and message. No test shares state, and the cipher tests all use one
 * 16-hex-digit key.
 */
#include "card_cipher.h"
#include "des_cipher.h"
#include "pin_block.h"

#include <gtest/gtest.h>

using namespace qdn::engine;

TEST(Des, Fips81EcbVectors) {
    // FIPS 81 appendix B: key 0123456789ABCDEF, "Now is the time for all ".
    struct Case {
        const char* plain;
        const char* cipher;
    };
    for (Case c : {Case {"4EF5002BC94295D4", "3FA40E8A984D4815"}, Case {"68652074696D6520", "6A271787AB8883F9"},
                   Case {"666F7220616C6C20", "893D51EC4B563B53"}}) {
        // value_or("") turns a nullopt result into a failed comparison instead of an exception.
        EXPECT_EQ(desEncryptHex("0123456789ABCDEF", c.plain).value_or(""), c.cipher);
        EXPECT_EQ(desDecryptHex("0123456789ABCDEF", c.cipher).value_or(""), c.plain);
    }
    // A four-digit key and a key holding the non-hex digit G both give nullopt.
    EXPECT_FALSE(desEncryptHex("0123", "4EF5002BC94295D4").has_value());
    EXPECT_FALSE(desEncryptHex("0123456789ABCDEG", "4EF5002BC94295D4").has_value());
}

TEST(TrackCipher, RoundTripsTracks) {
    const std::string key = "6A1F47B09E2C5D83";
    struct Case {
        const char* track;
        // The text decryption must give back, which differs from the input when the cipher
        // normalizes the track.
        const char* expectedBack;
    };
    const Case cases[] = {
        {"4111111111111111=2512101123456789", "4111111111111111=2512101123456789"},
        {"371449635398431=2512101", "371449635398431=2512101"},           // 15 digits: padded with one F
        {"4111111111111111D2512101", "4111111111111111=2512101"},         // D becomes =
        {"6789012345678901234=2512", "6789012345678901234=2512"},         // 19 digits: 3 kept in front
        {"4111111111111111=25121011234567890123456789", "4111111111111111=25121011234567890123456"},  // rest capped at 19
    };
    for (const auto& c : cases) {
        std::string enc = trackCipher(CipherMode::Encrypt, c.track, key);
        // The clear card number must not survive encryption.
        EXPECT_EQ(enc.find("4111111111111111"), std::string::npos) << c.track;
        EXPECT_EQ(trackCipher(CipherMode::Decrypt, enc, key), c.expectedBack) << c.track;
    }
    // The 15-digit number is padded to 16 before the separator, so '=' sits at index 16 of the
    // encrypted text.
    std::string enc15 = trackCipher(CipherMode::Encrypt, "371449635398431=2512", key);
    EXPECT_EQ(enc15.find('='), 16u);
}

TEST(TrackCipher, RecordSentinelIsKept) {
    const std::string key = "6A1F47B09E2C5D83";
    // The leading ';' stays at index 0 after encryption, and decryption returns the whole record
    // with it.
    std::string enc = cardRecordCipher(CipherMode::Encrypt, ";4111111111111111=2512", key);
    EXPECT_EQ(enc[0], ';');
    EXPECT_EQ(cardRecordCipher(CipherMode::Decrypt, enc, key), ";4111111111111111=2512");
}

TEST(MixingCipher, RoundTripsAndPassesTheTail) {
    const std::string key = "6A1F47B09E2C5D83";
    // The inputs cover a short text, a '=' tail, a blank tail after a lower-case run longer than
    // 16, and a text with neither separator.
    for (const char* text : {"01012345678", "8001011234567=XYZ", "abcdefghijklmnopqrstu rest", "A-B"}) {
        std::string enc = mixingCipher(CipherMode::Encrypt, text, key);
        std::string back = mixingCipher(CipherMode::Decrypt, enc, key);
        std::string expected = text;
        // For "abcdefghijklmnopqrstu rest" end is 21, so indexes 5 to 20 are upper-cased and
        // "abcde" and " rest" stay as given.
        size_t end = expected.find_first_of("= ");
        if (end == std::string::npos) end = expected.size();
        // Only the last 16 characters before "=" or blank are mixed (read as upper case).
        for (size_t i = end > 16 ? end - 16 : 0; i < end; ++i)
            expected[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[i])));
        EXPECT_EQ(back, expected) << text;
    }
    // Only the four characters before '=' change; "=rest" passes through unchanged.
    EXPECT_EQ(mixingCipher(CipherMode::Encrypt, "1234=rest", key).substr(4), "=rest");
}

TEST(PinBlock, Iso9564Format0) {
    // PIN field 041234FFFFFFFFFF xor PAN field 0000111111111111 (the 12 digits before the check
    // digit) gives 041225EEEEEEEEEE.
    EXPECT_EQ(clearPinBlockHex("4111111111111111", "1234"), "041225EEEEEEEEEE");
    // Odd length: the last digit is followed by the nibble F.
    // PIN field 0512345FFFFFFFFF xor PAN field 0000111111111111.
    EXPECT_EQ(clearPinBlockHex("4111111111111111", "12345"), "0512254EEEEEEEEE");
    // Arguments are the TPK, the card length, the card, the PIN length and the PIN; on success the
    // text is the 16-hex-digit block and lengthText is its size in four digits.
    PinBlockResult r = makePinBlock("B3E60D1A94C7F258", 16, "4111111111111111", 4, "1234");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.lengthText, "0016");
    EXPECT_EQ(r.text, "216D0E13E4BE10AB");
    // The log line may hold neither the clear PIN nor the resulting block.
    EXPECT_EQ(r.logLine.find("1234"), std::string::npos);
    EXPECT_EQ(r.logLine.find("216D0E13E4BE10AB"), std::string::npos);
}

// Each row gives the expected result code, length text and message. A nine-digit PIN is accepted
// and a ten-digit one overflows. A non-digit or a stated length differing from the PIN gives
// Mismatch Data. A 12-digit card, a non-digit card, or a stated card length of 19 for 16 digits
// gives Mismatch CD Data.
TEST(PinBlock, Errors) {
    struct Case {
        const char* tpk;
        int cardLen;
        const char* card;
        int pinLen;
        const char* pin;
        int result;
        const char* length;
        const char* text;
    };
    const Case cases[] = {
        {"B3E60D1A94C7F258", 16, "4111111111111111", 9, "123456789", 0, "0016", nullptr},
        {"B3E60D1A94C7F258", 16, "4111111111111111", 10, "1234567890", -1, "0016", "OverFlow Pwd Len"},
        {"B3E60D1A94C7F258", 16, "4111111111111111", 0, "", -1, "0012", "Pwd Len Fail"},
        {"B3E60D1A94C7F258", 16, "4111111111111111", 4, "12a4", -1, "0013", "Mismatch Data"},
        {"B3E60D1A94C7F258", 16, "4111111111111111", 6, "1234", -1, "0013", "Mismatch Data"},
        {"B3E60D1A94C7F258", 12, "411111111111", 4, "1234", -1, "0016", "Mismatch CD Data"},
        {"B3E60D1A94C7F258", 16, "41111111111111x1", 4, "1234", -1, "0016", "Mismatch CD Data"},
        {"B3E60D1A94C7F258", 19, "4111111111111111", 4, "1234", -1, "0016", "Mismatch CD Data"},
        {"XYZ", 16, "4111111111111111", 4, "1234", -1, "0008", "TPK FAIL"},
    };
    for (const auto& c : cases) {
        PinBlockResult r = makePinBlock(c.tpk, c.cardLen, c.card, c.pinLen, c.pin);
        EXPECT_EQ(r.result, c.result) << c.card << "/" << c.pin;
        EXPECT_EQ(r.lengthText, c.length) << c.card << "/" << c.pin;
        // nullptr marks the accepted row, whose encrypted block is not fixed here.
        if (c.text) {
            EXPECT_EQ(r.text, c.text) << c.card << "/" << c.pin;
        }
        // In every row lengthText is the decimal size of text, for example "0016" for "OverFlow
        // Pwd Len".
        EXPECT_EQ(static_cast<size_t>(std::stoi(r.lengthText)), r.text.size());
    }
}
