// Answer parsing, the token, APDUs of the steps, card classification and
// the ORVIL and BLE data.
#include <gtest/gtest.h>

#include "agent/dongle/AppTokenDialogue.h"
#include "agent/dongle/BerTlv.h"
#include "agent/dongle/BlePayment.h"
#include "agent/dongle/CardDetection.h"
#include "agent/dongle/OrvilBlocks.h"
#include "agent/dongle/testing/FakeNfcLibrary.h"
#include "common/Codec.h"

using namespace tiklo::dongle;
using namespace tiklo::dongle::testing;

namespace {
// Turns the hex literals of these tests into Bytes; every literal used here is valid hex.
Bytes FromHex(const std::string& hex) {
  auto s = tiklo::HexDecode(hex);
  return Bytes(s->begin(), s->end());
}
}  // namespace

// The nested templates are read because each is the last element of its parent. Tags from every
// level land in one flat map keyed by the hex tag text.
TEST(BerTlv, PpseTemplatesNestedAsLastElementsYieldTheAid) {
  // 6F -> 84, A5 -> BF0C -> 61 -> 4F
  Bytes data = FromHex("6F1E840E325041592E5359532E4444463031A50CBF0C0961074F05D410000001");
  TagMap tags = ParseTlv(data);
  EXPECT_EQ(tags["84"], "325041592E5359532E4444463031");
  EXPECT_EQ(tags["4F"], "D410000001");
  EXPECT_TRUE(tags.count("BF0C"));
}

TEST(BerTlv, StopsAtAnElementLongerThanTheDataAndSkipsOtherTags) {
  struct Case {
    const char* hex;
    TagMap expected;
  };
  // Parsing stops at an element that does not fit the data and keeps what was read before it. Tags
  // that are not kept, such as DF01, are skipped by their length.
  const Case cases[] = {
      {"5702123499", {{"57", "1234"}}},          // 99: one byte, no length: stop
      {"57051234", {}},                          // value longer than the data
      {"9F3802AABB", {{"9F38", "AABB"}}},        // two-byte tag
      {"DF0102AABB5701FF", {{"57", "FF"}}},      // unknown tag skipped
      {"", {}},
      {"5700", {{"57", ""}}},                    // empty last element: no endless loop
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTlv(FromHex(c.hex)), c.expected) << c.hex;
}

// The D in tag 57 becomes '=' and the F padding is dropped; C1 is hex-decoded into text. Without
// tag 57 the token is empty.
TEST(Token, DigitsWithSeparatorAndPaddingRemoved) {
  TagMap tags{{"57", "1234D2512F"}, {"C1", "757569642D31"}};
  TokenData t = ReadToken(tags);
  EXPECT_EQ(t.token, "1234=2512");
  EXPECT_EQ(t.uuid, "uuid-1");
  EXPECT_EQ(ReadToken({}).token, "");
}

// Lowercase AID text gives the same APDU as uppercase. AID text of odd length, an empty AID and
// APDU_LAST give no APDU.
TEST(ApduSteps, CommandApdusOfEachStep) {
  struct Case {
    int step;
    const char* aid;
    const char* expectedHex;  // "" = no APDU
  };
  const Case cases[] = {
      {SELECT_PPSE, "325041592E5359532E4444463031", "000200A404000E325041592E5359532E444446303100"},
      {SELECT_TIKLO_AID, "D410000001", "000200A4040005D41000000100"},
      {SELECT_ORDER_AID, "d410000001", "000200A4040005D41000000100"},
      {SELECT_GET_PROCESSING, "", "000280A80000028300" "00"},
      {SELECT_READ_RECORD, "", "000200B2010C00"},
      {SELECT_TIKLO_AID, "D41", ""},  // odd hex text
      {SELECT_TIKLO_AID, "", ""},
      {APDU_LAST, "", ""},
  };
  for (const auto& c : cases) {
    auto apdu = ApduForStep(c.step, c.aid);
    if (std::string(c.expectedHex).empty()) {
      EXPECT_FALSE(apdu.has_value()) << c.step << " " << c.aid;
    } else {
      ASSERT_TRUE(apdu.has_value()) << c.step;
      EXPECT_EQ(*apdu, FromHex(c.expectedHex)) << c.step;
    }
  }
}

TEST(CardAnswer, DataAndStatusWordFromTheirOffsets) {
  // The data starts at frame offset 16, and the status word is the last two payload bytes, 6A83
  // here.
  ReaderFrame f(ApduAnswer({0xAA, 0xBB}, 0x6A83));
  auto a = ReadCardAnswer(f);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->data, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(a->statusWord, 0x6A83);
  // Too short to hold offset 16 and a status word.
  EXPECT_FALSE(ReadCardAnswer(ReaderFrame(AnswerFrame(0xD5, 0, {1, 2, 3}))).has_value());
}

// In these cases the flags byte alone decides: 0x28 dual, 0x20 APDU, 0x08 ORVIL, 0x00 T-money,
// 0x10 unknown. With 0x38 the type and sub bytes matter: type 2 sub 0 gives T-money and type 2 sub
// 1 gives dual.
TEST(ClassifyCard, KindsFromTheDetectionBytes) {
  struct Case {
    std::uint8_t flags, type, sub;
    CardKind kind;
  };
  const Case cases[] = {
      {0x28, 0, 0, CARD_DUAL},  {0x20, 0, 0, CARD_APDU},    {0x08, 0, 0, CARD_ORVIL},
      {0x00, 0, 0, CARD_TMONEY}, {0x38, 2, 0, CARD_TMONEY}, {0x38, 2, 1, CARD_DUAL},
      {0x38, 0, 0, CARD_DUAL},  {0x10, 0, 0, CARD_UNKNOWN}, {0x30, 0, 0, CARD_APDU},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyCard(ReaderFrame(DetectionFrame(c.flags, c.type, c.sub))), c.kind)
        << std::hex << int(c.flags) << " " << int(c.type) << " " << int(c.sub);
  // A detection frame cut before the flags byte.
  EXPECT_EQ(ClassifyCard(ReaderFrame(AnswerFrame(0xD9, 0, Bytes(10, 0)))), CARD_UNKNOWN);
}

TEST(Orvil, DetectionAndBlockDataAsBase64) {
  ReaderFrame detect(DetectionFrame(0x08, 0, 0, {0x01, 0x02, 0x03, 0x04, 0x05}));
  // offset 15, frame length - 20 bytes
  auto expected = detect.Slice(15, detect.Size() - 5);
  std::string raw(expected->begin(), expected->end());
  EXPECT_EQ(OrvilDetectionData(detect), tiklo::Base64Encode(raw));
  // Block data is the payload after the ten reserved bytes, Base64-encoded; here that is "ABC".
  ReaderFrame block(AnswerFrame(ORVIL_FIRST_BLOCK, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 'C'}));
  EXPECT_EQ(OrvilBlockData(block), tiklo::Base64Encode("ABC"));
  // A two-byte block payload and a 12-byte detection payload are too short and give nullopt.
  EXPECT_FALSE(OrvilBlockData(ReaderFrame(AnswerFrame(ORVIL_FIRST_BLOCK, 0, {1, 2}))).has_value());
  EXPECT_FALSE(OrvilDetectionData(ReaderFrame(AnswerFrame(CARD_DETECTION, 0, Bytes(12, 0)))).has_value());
}

// Walks through a BLE session. A disconnect or confirm-mode answer before any record gives None. A
// '2' data event carrying a 70 template with tags 57 and C1 gives TokenRead. The next disconnect
// gives Complete. A data event holding only an empty tag 50 gives Unusable.
TEST(BlePayment, RecordThenDisconnectCompletes) {
  CBlePayment ble;
  Bytes record = FromHex("70115707" "1234D2512F0000" "C106" "757569642D31");
  EXPECT_EQ(ble.OnBleAnswer(ReaderFrame(ApduAnswer({}, 0x9000, BLE_COMMAND, '1'))), CBlePayment::Result::None);
  EXPECT_EQ(ble.OnBleAnswer(ReaderFrame(ApduAnswer({}, 0x9000, BLE_COMMAND, 4))), CBlePayment::Result::None);
  EXPECT_EQ(ble.OnBleAnswer(ReaderFrame(ApduAnswer(record, 0x9000, BLE_COMMAND, '2'))), CBlePayment::Result::TokenRead);
  // The F is dropped even though bytes follow it: 1234D2512F0000 becomes 1234=25120000.
  EXPECT_EQ(ble.Token(), "1234=25120000");
  EXPECT_EQ(ble.Uuid(), "uuid-1");
  EXPECT_EQ(ble.OnBleAnswer(ReaderFrame(ApduAnswer({}, 0x9000, BLE_COMMAND, '1'))), CBlePayment::Result::Complete);
  EXPECT_EQ(ble.OnBleAnswer(ReaderFrame(ApduAnswer({0x50, 0x00}, 0x9000, BLE_COMMAND, '2'))),
            CBlePayment::Result::Unusable);
}
