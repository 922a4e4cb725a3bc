/*
 * Checks log masking of free text, of a request's card field, and of fixed byte positions for code
 * 2202.
 */
#include "control_bytes.h"
#include "masking.h"

#include <gtest/gtest.h>

using namespace qdn::engine;

TEST(Masking, CardNumbersTracksAndFields) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The rows show the masked span by length: 16 digits keep eight in front and four at the end,
    // 19 keep eight and four with seven starred, 13 keep eight and one. Every digit after '='
    // becomes '*', and runs of 12 digits are left alone.
    const Case cases[] = {
        {"card 4111111111111111 end", "card 41111111****1111 end"},
        {"4111111111111=", "41111111****1="},
        {"6789012345678901234", "67890123*******1234"},
        {"123456789012", "123456789012"},  // too short to be a card number
        {"4111111111111111=2512101123", "41111111****1111=**********"},
        {"amount 000000010000", "amount 000000010000"},  // 12 digits
    };
    for (const auto& c : cases) EXPECT_EQ(maskSensitive(c.in), c.out) << c.in;
}

TEST(Masking, RequestCardFieldIsMaskedAsAWhole) {
    std::string req = std::string(1, STX) + "QDN1" + FS + "1100" + FS + "T1" + FS + "01" + FS + "4111111111111111D2512101" +
                      FS + "1000" + ETX;
    // The card field keeps its D separator, its first eight and last four digits, and stars the
    // seven track digits; the amount field 1000 is untouched.
    std::string m = maskFrame(req, true);
    EXPECT_EQ(m.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(m.find("2512101"), std::string::npos);
    EXPECT_NE(m.find("41111111****1111D*******"), std::string::npos);
    EXPECT_NE(m.find("1000"), std::string::npos);
}

TEST(Masking, FixedPositionsOfTheBareFamily) {
    // For code 2202 bytes 77 to 90 are starred whatever they hold, while bytes 76 and 91 stay.
    std::string req(120, 'A');
    req[0] = STX;
    std::string m = maskRequestForLog(req, 2202);
    EXPECT_EQ(m.substr(77, 14), std::string(14, '*'));
    EXPECT_EQ(m[76], 'A');
    EXPECT_EQ(m[91], 'A');
}
