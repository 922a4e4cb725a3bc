/*
 * Maps command bytes, BLE frames and APDU dialogue steps to names for logs, and sorts readers into
 * families by their firmware version text. All lookups are linear scans of small tables, and
 * unknown values fall back to a fixed text instead of failing.
 */
#include "agent/dongle/DongleCommands.h"

#include <cstdio>

namespace tiklo::dongle {

const CommandRow kCommandTable[] = {
    {MCU_RESET, "MCU_RESET"},
    {FW_VERSION, "FW_VERSION"},
    {FW_UPGRADE, "FW_UPGRADE"},
    {CARD_READ_START, "CARD_READ_START"},
    {CARD_READ_STOP, "CARD_READ_STOP"},
    {APDU_COMMAND, "APDU_COMMAND"},
    {APDU_COMMAND_END, "APDU_COMMAND_END"},
    {ORVIL_FIRST_BLOCK, "ORVIL_FIRST_BLOCK"},
    {ORVIL_SECOND_BLOCK, "ORVIL_SECOND_BLOCK"},
    {CARD_DETECTION, "CARD_DETECTION"},
    {RF_VERSION, "RF_VERSION"},
    {SIGN_IMAGE_COMMAND, "SIGN_IMAGE_COMMAND"},
    {BEEP_LED_COMMAND, "BEEP_LED_COMMAND"},
};
// Derived from the array, so adding a row needs no count change.
const std::size_t kCommandCount = sizeof kCommandTable / sizeof kCommandTable[0];

namespace {
struct BleNameRow {
  std::uint8_t value;
  const char* name;
};
// By the byte at offset 4 when it is not 0.
constexpr BleNameRow kBleByArg[] = {
    {BLE_ARG_CONFIRM_MODE, "BLE_CMD_CONFIRM_MODE"},
    {BLE_ARG_RESET, "BLE_CMD_RESET"},
    {BLE_ARG_GET_INFO, "BLE_CMD_GET_INFO"},
};
// By the byte at offset 15 when offset 4 is 0 (an answer).
constexpr BleNameRow kBleByKind[] = {
    {BLE_ARG_CONFIRM_MODE, "BLE_CMD_CONFIRM_MODE"},
    {BLE_ARG_GET_INFO, "BLE_CMD_GET_INFO"},
    {'0', "BLE_EVT_CONNECT"},
    {'1', "BLE_EVT_DISCONNECT"},
    {'2', "BLE_EVT_RECVDATA"},
};
constexpr const char* kBleOther = "BLE_CMD";

// kBleOther is the fallback for a value found in no row.
const char* Lookup(const BleNameRow* rows, std::size_t n, std::uint8_t v) {
  for (std::size_t i = 0; i < n; ++i)
    if (rows[i].value == v) return rows[i].name;
  return kBleOther;
}

struct StepRow {
  int step;
  const char* name;
};
constexpr StepRow kSteps[] = {
    {NONE_CMD, "NONE_CMD"},
    {NONE_CMD_NOSOUND, "NONE_CMD_NOSOUND"},
    {SELECT_PPSE, "SELECT_PPSE"},
    {SELECT_TIKLO_AID, "SELECT_TIKLO_AID"},
    {SELECT_ORDER_AID, "SELECT_ORDER_AID"},
    {SELECT_GET_PROCESSING, "SELECT_GET_PROCESSING"},
    {SELECT_READ_RECORD, "SELECT_READ_RECORD"},
    {PRE_TIKLO_AID, "PRE_TIKLO_AID"},
    {T_MONEY_COMMAND, "T_MONEY_COMMAND"},
    {APDU_LAST, "APDU_LAST"},
};
}  // namespace

std::string CommandName(std::uint8_t code) {
  for (std::size_t i = 0; i < kCommandCount; ++i)
    if (kCommandTable[i].code == code) return kCommandTable[i].name;
  // Three bytes: two lower-case hex digits and NUL. BLE_COMMAND is not in the table, so
  // CommandName(0xEE) gives "ee"; FrameCommandName names BLE frames itself.
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02x", code);
  return buf;
}

std::string FrameCommandName(const std::uint8_t* frame, std::size_t length) {
  if (!frame || length < 4) return "";
  // Example: a BLE frame with 7 at offset 4 is "BLE_CMD_RESET"; with 0 at offset 4 and '2' at
  // offset 15 it is "BLE_EVT_RECVDATA". Each length check guards the byte read after it.
  if (frame[3] != BLE_COMMAND) return CommandName(frame[3]);
  if (length < 5) return kBleOther;
  if (frame[4] != 0) return Lookup(kBleByArg, std::size(kBleByArg), frame[4]);
  if (length < 16) return kBleOther;
  return Lookup(kBleByKind, std::size(kBleByKind), frame[15]);
}

const char* ApduStepName(int step) {
  for (const auto& row : kSteps)
    if (row.step == step) return row.name;
  return "";
}

bool IsBleReader(std::string_view version) { return version.starts_with("V2.1P"); }
bool IsDisplayReader(std::string_view version) { return version.starts_with("V1.0S"); }
// Any "V2.1P" or "V1.0S" version also passes this check; an empty version passes none of the
// three.
bool IsCurrentReader(std::string_view version) { return version.starts_with("V"); }

}  // namespace tiklo::dongle
