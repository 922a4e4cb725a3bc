/*
 * Table-driven checks of the command helpers: names of command bytes, with lowercase hex for
 * unknown ones; names of BLE frames; APDU step names; and reader families decided from the
 * firmware version text.
 */
#include <gtest/gtest.h>

#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleFrame.h"
#include "agent/dongle/testing/FakeNfcLibrary.h"

using namespace tiklo::dongle;

TEST(CommandNames, EveryCodeByNameOthersAsHex) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0xD0, "MCU_RESET"},         {0xD1, "FW_VERSION"},         {0xD2, "FW_UPGRADE"},
      {0xD3, "CARD_READ_START"},   {0xD4, "CARD_READ_STOP"},     {0xD5, "APDU_COMMAND"},
      {0xD6, "APDU_COMMAND_END"},  {0xD7, "ORVIL_FIRST_BLOCK"},  {0xD8, "ORVIL_SECOND_BLOCK"},
      {0xD9, "CARD_DETECTION"},    {0xE0, "RF_VERSION"},         {0xE6, "SIGN_IMAGE_COMMAND"},
      {0xE7, "BEEP_LED_COMMAND"},  {0x0A, "0a"},                 {0xFF, "ff"},
  };
  // int(code) makes a failure message print the code as a number instead of as a character.
  for (const auto& [code, name] : cases) EXPECT_EQ(CommandName(code), name) << int(code);
}

// Frames the agent builds are named by their argument at offset 4. Reader answers from ApduAnswer
// carry the card-kind byte at offset 15 and are named by that byte.
TEST(CommandNames, BleFramesByOffsetFourThenFifteen) {
  using tiklo::dongle::testing::ApduAnswer;
  struct Case {
    Bytes frame;
    const char* name;
  };
  auto agent = [](std::uint8_t arg) { return BuildCommandFrame(BLE_COMMAND, &arg, 1); };
  const Case cases[] = {
      {agent(4), "BLE_CMD_CONFIRM_MODE"},
      {agent(7), "BLE_CMD_RESET"},
      {agent(8), "BLE_CMD_GET_INFO"},
      {BuildCommandFrame(BLE_COMMAND, Bytes{1}, true, 9), "BLE_CMD"},
      {ApduAnswer({}, 0x9000, BLE_COMMAND, 4), "BLE_CMD_CONFIRM_MODE"},
      {ApduAnswer({}, 0x9000, BLE_COMMAND, 8), "BLE_CMD_GET_INFO"},
      {ApduAnswer({}, 0x9000, BLE_COMMAND, '0'), "BLE_EVT_CONNECT"},
      {ApduAnswer({}, 0x9000, BLE_COMMAND, '1'), "BLE_EVT_DISCONNECT"},
      {ApduAnswer({}, 0x9000, BLE_COMMAND, '2'), "BLE_EVT_RECVDATA"},
      {ApduAnswer({}, 0x9000, BLE_COMMAND, 9), "BLE_CMD"},
      {tiklo::dongle::testing::AnswerFrame(BLE_COMMAND, 0), "BLE_CMD"},  // too short for offset 15
  };
  for (const auto& c : cases) EXPECT_EQ(FrameCommandName(c.frame.data(), c.frame.size()), c.name);
  // A null, empty frame gives an empty name.
  EXPECT_EQ(FrameCommandName(nullptr, 0), "");
}

TEST(ApduSteps, NamesByCode) {
  const std::pair<int, const char*> cases[] = {{0, "NONE_CMD"},          {1, "NONE_CMD_NOSOUND"},
                                               {2, "SELECT_PPSE"},       {3, "SELECT_TIKLO_AID"},
                                               {4, "SELECT_ORDER_AID"},  {5, "SELECT_GET_PROCESSING"},
                                               {6, "SELECT_READ_RECORD"}, {10, "PRE_TIKLO_AID"},
                                               {20, "T_MONEY_COMMAND"},  {21, "APDU_LAST"},
                                               {7, ""}};
  // Code 7 has no name and yields an empty string. EXPECT_STREQ compares the text, not the
  // pointers.
  for (const auto& [code, name] : cases) EXPECT_STREQ(ApduStepName(code), name);
}

TEST(ReaderFamilies, ByLeadingCharacters) {
  struct Case {
    const char* version;
    bool ble, display, current;
  };
  // Only "V2.1P001" counts as BLE and only "V1.0S002" as a display reader. "1.2.0003" and the
  // empty version are not current.
  const Case cases[] = {
      {"V2.1P001", true, false, true},  {"V1.0S002", false, true, true}, {"V1.50003", false, false, true},
      {"V1.6P001", false, false, true}, {"V2.0P001", false, false, true}, {"1.2.0003", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBleReader(c.version), c.ble) << c.version;
    EXPECT_EQ(IsDisplayReader(c.version), c.display) << c.version;
    EXPECT_EQ(IsCurrentReader(c.version), c.current) << c.version;
  }
}
