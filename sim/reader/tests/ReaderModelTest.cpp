// The simulated reader's answers, checked against the frame rules
// independently of the agent's code.
#include <gtest/gtest.h>

#include "ReaderModel.h"
#include "ScenarioRunner.h"

using namespace tiklo::sim;

namespace {
// Builds a request frame: STX, a two-byte big-endian length, the command byte, the data, ETX, then
// LRC. The length counts the command byte, the data and the ETX, so Command(0xD1) gives length 2
// and the six bytes 02 00 02 D1 03 LRC.
Bytes Command(std::uint8_t cmd, const Bytes& data = {}) {
  std::size_t length = data.size() + 2;
  Bytes f{0x02, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), cmd};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0x03);
  std::uint8_t lrc = 0;
  // The LRC is the XOR of every byte after STX, up to and including ETX.
  for (std::size_t i = 1; i < f.size(); ++i) lrc ^= f[i];
  f.push_back(lrc);
  return f;
}
// Checks an answer against the frame rules: at least seven bytes, STX first, ETX second to last, a
// declared length that fits the size, and a matching XOR LRC.
bool WellFormed(const Bytes& f) {
  if (f.size() < 7 || f[0] != 0x02 || f[f.size() - 2] != 0x03) return false;
  // The declared length plus four (STX, two length bytes, LRC) must equal the frame size. For
  // example, a 7-byte frame must declare 3.
  if (((f[1] << 8) | f[2]) + 4u != f.size()) return false;
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i + 1 < f.size(); ++i) lrc ^= f[i];
  return lrc == f.back();
}
// Wraps an APDU in a 0xD5 command whose data holds the two bytes 00 02 and then the APDU.
Bytes Apdu(const Bytes& apdu) {
  Bytes d{0x00, 0x02};
  d.insert(d.end(), apdu.begin(), apdu.end());
  return Command(0xD5, d);
}
// Assumes the answer's data ends with SW1 SW2, just before ETX and LRC.
std::uint16_t Sw(const Bytes& f) { return static_cast<std::uint16_t>((f[f.size() - 4] << 8) | f[f.size() - 3]); }
}  // namespace

// Each family must answer 0xD1 with exactly one frame carrying its serial and version at fixed
// offsets, and must answer 0xE0 with its RF version.
TEST(ReaderModel, EveryFamilyAnswersItsIdentityInWellFormedFrames) {
  for (const auto& row : kFamilies) {
    ReaderModel m(row);
    auto out = m.OnFrame(Command(0xD1));
    ASSERT_EQ(out.size(), 1u) << row.family;
    ASSERT_TRUE(WellFormed(out[0])) << row.family;
    // The serial is ten bytes from offset 5, and the version is the eight bytes after it.
    EXPECT_EQ(std::string(out[0].begin() + 5, out[0].begin() + 15), row.serial);
    EXPECT_EQ(std::string(out[0].begin() + 15, out[0].begin() + 23), row.version);
    auto rf = m.OnFrame(Command(0xE0));
    // The RF version is big-endian at offsets 17 and 18 of the 0xE0 answer.
    EXPECT_EQ((rf[0][17] << 8) | rf[0][18], static_cast<int>(row.rfVersion));
  }
}

// A tap made before polling produces nothing. The 0xD3 command then yields its own answer plus the
// card report, and the detection ends polling.
TEST(ReaderModel, CardWaitsInTheFieldUntilPollingStarts) {
  ReaderModel m(*FindFamily("V2.0P"));
  std::vector<Bytes> out;
  EXPECT_EQ(m.Control("tap phone", out), "");
  EXPECT_TRUE(out.empty());
  out = m.OnFrame(Command(0xD3));
  ASSERT_EQ(out.size(), 2u);
  // Offset 3 is the command byte, the same position Command writes it to.
  EXPECT_EQ(out[1][3], 0xD9);
  EXPECT_EQ(out[1][21], 0x20);
  EXPECT_TRUE(WellFormed(out[1]));
  EXPECT_FALSE(m.Polling());
}

// The purse moves only after the 24-byte operator APDU. Selection and record reads alone leave the
// balance untouched.
TEST(ReaderModel, TmoneyPurchaseMovesTheValueOnlyWithTheOperatorCommand) {
  ReaderModel m(*FindFamily("V2.0P"));
  std::vector<Bytes> out;
  ASSERT_EQ(m.Control("tap tmoney balance=10000 card=1010010012345678", out), "");
  m.OnFrame(Command(0xD3));
  auto sel = m.OnFrame(Apdu({0x00, 0xA4, 0x04, 0x00, 0x02, 0xD4, 0x10, 0x33}));
  EXPECT_EQ(Sw(sel[0]), 0x9000);
  EXPECT_EQ(sel[0][16 + 8], 0x10);
  EXPECT_EQ(Sw(m.OnFrame(Apdu({0x00, 0xB2, 0x01, 0x24, 0x1A}))[0]), 0x6A83) << "new card: no records";
  // The purchase data 00 00 03 E8 is 1000. The balance of 10000 later reads back as 9000.
  auto purchase = m.OnFrame(Apdu({0x90, 0x40, 0x03, 0x00, 0x04, 0, 0, 0x03, 0xE8, 0x17}));
  // The purchase answer is 43 bytes in all.
  EXPECT_EQ(purchase[0].size() - 20, 23u);
  // Any 24-byte APDU stands as the operator command here. Its fill value is not checked.
  Bytes cmd(24, 0x77);
  auto res = m.OnFrame(Apdu(cmd));
  EXPECT_EQ(res[0][2], 20) << "length byte of the purchase answer";
  auto bal = m.OnFrame(Apdu({0x90, 0x4C, 0x00, 0x00, 0x04}));
  EXPECT_EQ((bal[0][18] << 8) | bal[0][19], 9000);
  auto rec = m.OnFrame(Apdu({0x00, 0xB2, 0x01, 0x24, 0x1A}));
  // One record now exists after the purchase, where before there was none (6A83).
  EXPECT_EQ(rec[0][16], 1);
  // The same card tapped again keeps its purse.
  m.OnFrame(Command(0xD6));
  // The re-tap names only the card number, so the 9000 shown in Status comes from the purse kept
  // for that card.
  ASSERT_EQ(m.Control("tap tmoney card=1010010012345678", out), "");
  EXPECT_NE(m.Status().find("balance=9000"), std::string::npos);
}

// With lift-after=1, the first APDU answer carries status 0 at offset 4. The next answer reports
// 0x01 because the card has left the field.
TEST(ReaderModel, LiftedCardAndFaults) {
  ReaderModel m(*FindFamily("V2.0P"));
  std::vector<Bytes> out;
  ASSERT_EQ(m.Control("tap phone lift-after=1", out), "");
  m.OnFrame(Command(0xD3));
  EXPECT_EQ(m.OnFrame(Apdu({0x00, 0xB2, 0x01, 0x0C, 0x00}))[0][4], 0);
  EXPECT_EQ(m.OnFrame(Apdu({0x00, 0xB2, 0x01, 0x0C, 0x00}))[0][4], 0x01) << "card gone";

  ASSERT_EQ(m.Control("fault lrc", out), "");
  EXPECT_FALSE(WellFormed(m.OnFrame(Command(0xD0))[0]));
  ASSERT_EQ(m.Control("fault truncate", out), "");
  // With truncate, the answer is cut to its first four bytes.
  EXPECT_EQ(m.OnFrame(Command(0xD0))[0].size(), 4u);
  ASSERT_EQ(m.Control("fault status CARD_READ_START 0x21", out), "");
  // The status injection names the command by event name and makes its answer carry '!' at offset
  // 4.
  EXPECT_EQ(m.OnFrame(Command(0xD3))[0][4], '!');
  ASSERT_EQ(m.Control("fault silent D1", out), "");
  EXPECT_TRUE(m.OnFrame(Command(0xD1)).empty());
  // A silent injection swallows one answer only. The same command is answered again at once.
  EXPECT_FALSE(m.OnFrame(Command(0xD1)).empty());
  // Control returns an empty string on success and error text otherwise. "ble pay" fails here
  // because V2.0P has no BLE.
  for (const char* bad : {"tap", "tap car", "tap phone token=XYZ", "fault", "fault status D3", "bogus", "ble pay"})
    EXPECT_NE(m.Control(bad, out), "") << bad;
}

TEST(ReaderModel, BlePaymentNeedsABleReaderInConfirmMode) {
  ReaderModel plain(*FindFamily("V2.0P"));
  std::vector<Bytes> out;
  EXPECT_NE(plain.Control("ble pay", out), "");
  ReaderModel m(*FindFamily("V2.1P"));
  EXPECT_NE(m.Control("ble pay", out), "");
  // The one-byte 0xEE command with data 04 puts the BLE reader into the mode "ble pay" needs.
  // Before it, the same request is refused.
  m.OnFrame(Command(0xEE, {0x04}));
  ASSERT_EQ(m.Control("ble pay", out), "");
  ASSERT_EQ(out.size(), 2u);
  // The two unsolicited frames differ at offset 15: '2' first, then '1'.
  EXPECT_EQ(out[0][15], '2');
  EXPECT_EQ(out[1][15], '1');
  EXPECT_TRUE(WellFormed(out[0]) && WellFormed(out[1]));
}

// The first Run stops at wait-for because no CARD_READ_START has arrived yet, so unplug has not
// run. After 0xD3, the second Run passes it, skips the comment and blank lines, and runs the tap
// and the unplug.
TEST(Scenario, WaitForCountsEveryCommandReceived) {
  ReaderModel m(*FindFamily("V2.0P"));
  ScenarioRunner r;
  r.LoadLines({"# comment", "wait-for CARD_READ_START", "tap orvil", "", "unplug"});
  std::vector<Bytes> out;
  std::vector<std::string> errors;
  auto now = ScenarioRunner::Clock::now();
  r.Run(m, now, out, errors);
  EXPECT_FALSE(m.Unplugged());
  // The 0xD3 answers are set aside. The card report raised by the scenario's tap goes to out,
  // because polling is already on.
  auto answers = m.OnFrame(Command(0xD3));
  r.Run(m, now, out, errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(out.size(), 1u) << "the card is detected while polling";
  // 0x08 at offset 21 is the orvil card's report byte. The phone tap above gives 0x20 at the same
  // offset.
  EXPECT_EQ(out[0][21], 0x08);
  EXPECT_TRUE(m.Unplugged());
  EXPECT_TRUE(r.Done());
}
