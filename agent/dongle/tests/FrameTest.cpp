// Command frames byte for byte, the answer-frame check, the dump and masking.
#include <gtest/gtest.h>

#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleFrame.h"
#include "agent/dongle/FrameMask.h"
#include "agent/dongle/testing/FakeNfcLibrary.h"

using namespace tiklo::dongle;
using tiklo::dongle::testing::AnswerFrame;
using tiklo::dongle::testing::ApduAnswer;
using tiklo::dongle::testing::DetectionFrame;

// Each frame is STX 0x02, a two-byte length, the command byte, any data, ETX 0x03 and an LRC byte.
// The length counts the command, the data and the ETX, so MCU_RESET with no data has length 2. The
// LRC XORs everything from the length field through the ETX: 0x00^0x02^0xD0^0x03 gives 0xD1.
TEST(CommandFrame, GoldenFrames) {
  struct Case {
    const char* name;
    Bytes frame;
    Bytes expected;
  };
  // The pointer-and-count overload is used for the one-byte argument. For this frame,
  // 0x00^0x03^0xEE^0x04^0x03 gives the 0xEA at its end.
  const std::uint8_t ble4 = 4;
  // In the BLE setting case, the extra 9 lands right after the command byte and before the data,
  // so the length is 5: command, 9, two data bytes and ETX.
  const Case cases[] = {
      {"BLE confirm mode (one-byte argument)", BuildCommandFrame(BLE_COMMAND, &ble4, 1),
       {0x02, 0x00, 0x03, 0xEE, 0x04, 0x03, 0xEA}},
      {"MCU_RESET", BuildCommandFrame(MCU_RESET, nullptr, 0), {0x02, 0x00, 0x02, 0xD0, 0x03, 0xD1}},
      {"FW_VERSION", BuildCommandFrame(FW_VERSION, nullptr, 0), {0x02, 0x00, 0x02, 0xD1, 0x03, 0xD0}},
      {"CARD_READ_START", BuildCommandFrame(CARD_READ_START, nullptr, 0), {0x02, 0x00, 0x02, 0xD3, 0x03, 0xD2}},
      {"APDU_COMMAND_END", BuildCommandFrame(APDU_COMMAND_END, nullptr, 0), {0x02, 0x00, 0x02, 0xD6, 0x03, 0xD7}},
      {"BLE setting with sub-command and data", BuildCommandFrame(BLE_COMMAND, Bytes{0x41, 0x42}, true, 9),
       {0x02, 0x00, 0x05, 0xEE, 0x09, 0x41, 0x42, 0x03, 0x00 ^ 0x05 ^ 0xEE ^ 0x09 ^ 0x41 ^ 0x42 ^ 0x03}},
      {"beep pattern", BuildCommandFrame(BEEP_LED_COMMAND, Bytes{0x01, 0x01, 0x00, 0x01, 0x01}),
       {0x02, 0x00, 0x07, 0xE7, 0x01, 0x01, 0x00, 0x01, 0x01, 0x03, 0xE3}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.frame, c.expected) << c.name;
}

// With 300 data bytes the length is 302, which is 0x012E, and it is stored high byte first. The
// frame is 306 bytes: STX, two length bytes, the command, 300 data bytes, ETX and LRC.
TEST(CommandFrame, LengthFieldIsBigEndianForLongData) {
  Bytes data(300, 0xAB);
  Bytes f = BuildCommandFrame(ORVIL_FIRST_BLOCK, data);
  ASSERT_EQ(f.size(), 306u);
  EXPECT_EQ(f[1], 0x01);
  EXPECT_EQ(f[2], 0x2E);  // 302
  EXPECT_EQ(f[f.size() - 2], kEtx);
  // The LRC at the end is checked against Lrc over bytes 1 up to the LRC itself, the same range
  // the golden frames use.
  EXPECT_EQ(f.back(), Lrc(f.data(), 1, f.size() - 1));
}

// An answer frame carries a status byte after the command byte. CheckAnswerFrame must tell an LRC
// mismatch apart from every structural fault, and it must also handle zero, three and short
// inputs.
TEST(AnswerCheck, ResultsForEveryKindOfDamage) {
  Bytes good = AnswerFrame(CARD_READ_START, 0);
  Bytes badLrc = good;
  badLrc.back() ^= 0x01;
  Bytes longDeclared = good;
  // Raising the declared length by one makes the frame claim a byte it does not have. This is
  // expected to be reported as invalid, not as an LRC error.
  longDeclared[2] += 1;
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes noEtx = good;
  noEtx[noEtx.size() - 2] = 0x04;
  // The LRC is recomputed after the ETX is replaced, so the only fault left for the check to find
  // is the missing ETX.
  noEtx.back() = Lrc(noEtx.data(), 1, noEtx.size() - 1);
  // This is a well-formed command frame, but a length of 2 leaves no room for the status byte that
  // an answer needs.
  Bytes commandOnly{0x02, 0x00, 0x02, 0xD3, 0x03, 0xD2};  // no status byte
  struct Case {
    const char* name;
    Bytes frame;
    int expected;
  };
  const Case cases[] = {
      {"good", good, kFrameValid},
      {"wrong LRC", badLrc, kFrameLrcError},
      {"exactly three bytes", {0x02, 0x00, 0x03}, kFrameInvalid},
      {"no STX", {0x03, 0x00, 0x03, 0xD3, 0x00, 0x03, 0xD3}, kFrameInvalid},
      {"declared length longer than the frame", longDeclared, kFrameInvalid},
      {"frame cut short", truncated, kFrameInvalid},
      {"ETX missing", noEtx, kFrameInvalid},
      {"no room for a status byte", commandOnly, kFrameInvalid},
      {"empty", {}, kFrameInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckAnswerFrame(c.frame.data(), c.frame.size()), c.expected) << c.name;
  // The optional LrcPair out-parameter receives both the LRC byte found in the frame and the one
  // computed over it, so a mismatch can be logged with both values.
  LrcPair lrc;
  CheckAnswerFrame(badLrc.data(), badLrc.size(), &lrc);
  EXPECT_EQ(lrc.received, static_cast<std::uint8_t>(good.back() ^ 0x01));
  EXPECT_EQ(lrc.computed, good.back());
}

// AnswerFrame with a 3-byte payload is 10 bytes: STX, two length bytes, the command, the status,
// the payload, ETX and LRC. Index 10 and any slice reaching beyond it yield no value instead of
// reading out of range.
TEST(ReaderFrameAccess, NeverReadsPastTheEnd) {
  ReaderFrame f(AnswerFrame(APDU_COMMAND, 0, {1, 2, 3}));
  EXPECT_EQ(f.Size(), 10u);
  EXPECT_FALSE(f.At(10).has_value());
  EXPECT_FALSE(f.Slice(8, 11).has_value());
  EXPECT_FALSE(f.SliceToEnd(16, 4).has_value());
  EXPECT_EQ(f.Payload(), (Bytes{1, 2, 3}));
  // A default-constructed frame has no bytes. It reports command 0 and an empty payload rather
  // than failing.
  ReaderFrame empty;
  EXPECT_EQ(empty.Command(), 0);
  EXPECT_TRUE(empty.Payload().empty());
}

// Each byte is printed as two hex digits and a space. A tab goes in after the 16th byte and "\r\n"
// after the 32nd, so byte 0x10 starts at offset 16*3 = 48 behind the tab.
TEST(HexDump, TabAfterSixteenBytesLineBreakAfterThirtyTwo) {
  Bytes b(33);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  std::string dump = DongleHexDump(b);
  EXPECT_EQ(dump.substr(0, 6), "00 01 ");
  EXPECT_EQ(dump.substr(16 * 3, 4), "\t10 ");
  EXPECT_NE(dump.find("1F \r\n20 "), std::string::npos);
  EXPECT_EQ(dump.back(), ' ');
  // With exactly 32 bytes the dump has no CR, so the line break is only written when another byte
  // follows.
  EXPECT_EQ(DongleHexDump(Bytes(32, 0xFF)).find('\r'), std::string::npos) << "no break after the last byte";
}

TEST(FrameMask, SecretsAreMaskedFramingStaysVisible) {
  // A read-record answer holding a token: data masked, status word visible.
  Bytes record = ApduAnswer({0x70, 0x04, 0x57, 0x02, 0x12, 0x34});
  std::string dump = MaskedHexDump(record, FrameDirection::FromReader);
  EXPECT_EQ(dump.find("12 34"), std::string::npos);
  EXPECT_NE(dump.find("** ** ** ** ** ** 90 00 03"), std::string::npos);
  // ORVIL key on its way to the reader.
  Bytes key = BuildCommandFrame(ORVIL_FIRST_BLOCK, Bytes{0xCA, 0xFE});
  // The first 7 bytes of the dump take 21 characters. The header and ETX stay readable, and only
  // the two key bytes are masked.
  EXPECT_EQ(MaskedHexDump(key, FrameDirection::ToReader).substr(0, 21), "02 00 04 D7 ** ** 03 ");
  // The same bytes towards the reader in an APDU are not masked (AIDs).
  Bytes select = BuildCommandFrame(APDU_COMMAND, Bytes{0x00, 0x02, 0x00, 0xA4});
  // An APDU going towards the reader dumps exactly as the unmasked version, so the bytes of a
  // SELECT remain readable.
  EXPECT_EQ(MaskedHexDump(select, FrameDirection::ToReader), DongleHexDump(select));
  // Detection: classification bytes stay, card data goes.
  Bytes detect = DetectionFrame(0x08, 0, 0, {0xDE, 0xAD});
  // The classification bytes passed to DetectionFrame stay visible, and the card data bytes after
  // them are masked.
  std::string d = MaskedHexDump(detect, FrameDirection::FromReader);
  EXPECT_EQ(d.find("DE AD"), std::string::npos);
  EXPECT_NE(d.find("00 00 08 ** **"), std::string::npos);
  // BLE record (card-kind byte "2") masked, BLE mode answers not.
  Bytes bleRecord = ApduAnswer({0x57, 0x01, 0x99}, 0x9000, BLE_COMMAND, '2');
  // Masking of a BLE answer depends on its kind byte. With '2' the record data is hidden, and with
  // 4, the value the confirm-mode frame also carries, the data stays visible.
  EXPECT_EQ(MaskedHexDump(bleRecord, FrameDirection::FromReader).find("99"), std::string::npos);
  Bytes bleMode = ApduAnswer({0x57, 0x01, 0x99}, 0x9000, BLE_COMMAND, 4);
  EXPECT_NE(MaskedHexDump(bleMode, FrameDirection::FromReader).find("99"), std::string::npos);
  // Short and odd frames do not trip the masker.
  for (std::size_t n = 0; n < 8; ++n) MaskedHexDump(record.data(), n, FrameDirection::FromReader);
}
