#pragma once
// The reader's command set, BLE command names, APDU dialogue steps, card
// kinds, reader families and the event codes handed to the process manager.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tiklo::dongle {

enum Command : std::uint8_t {
  MCU_RESET = 0xD0,
  FW_VERSION = 0xD1,
  FW_UPGRADE = 0xD2,
  CARD_READ_START = 0xD3,
  CARD_READ_STOP = 0xD4,
  APDU_COMMAND = 0xD5,
  APDU_COMMAND_END = 0xD6,
  ORVIL_FIRST_BLOCK = 0xD7,
  ORVIL_SECOND_BLOCK = 0xD8,
  CARD_DETECTION = 0xD9,
  RF_VERSION = 0xE0,
  SIGN_IMAGE_COMMAND = 0xE6,
  BEEP_LED_COMMAND = 0xE7,
  BLE_COMMAND = 0xEE,
};

struct CommandRow {
  std::uint8_t code;
  const char* name;
};
// Every command the agent sends or the reader answers with, in code order.
extern const CommandRow kCommandTable[];
extern const std::size_t kCommandCount;

// BLE arguments / sub-commands (command 0xEE, frame offset 4).
enum BleArg : std::uint8_t {
  BLE_ARG_BEACON_DATA = 3,
  BLE_ARG_CONFIRM_MODE = 4,
  BLE_ARG_RESET = 7,
  BLE_ARG_GET_INFO = 8,
  BLE_ARG_DEVICE_NAME = 9,
  BLE_ARG_DEFAULT = 10,
  BLE_ARG_PAY_DATA = 11,
};

// Name of a command byte for logs; other bytes as "%02x".
std::string CommandName(std::uint8_t code);
// Name of a whole frame: BLE frames by their offset 4 and offset 15 bytes,
// everything else by the command byte. Short frames never read past their end.
std::string FrameCommandName(const std::uint8_t* frame, std::size_t length);

enum ApduStep : int {
  NONE_CMD = 0,
  NONE_CMD_NOSOUND = 1,
  SELECT_PPSE = 2,
  SELECT_TIKLO_AID = 3,
  SELECT_ORDER_AID = 4,
  SELECT_GET_PROCESSING = 5,
  SELECT_READ_RECORD = 6,
  PRE_TIKLO_AID = 10,
  T_MONEY_COMMAND = 20,
  APDU_LAST = 21,
};
const char* ApduStepName(int step);  // "" for an unknown step

enum CardKind : int {
  CARD_NONE = -1,
  CARD_TMONEY = 0,
  CARD_DUAL = 1,
  CARD_APDU = 2,
  CARD_ORVIL = 3,
  CARD_UNKNOWN = 4,
};

// Reader families by the leading characters of the firmware version text.
bool IsBleReader(std::string_view version);      // "V2.1P"
bool IsDisplayReader(std::string_view version);  // "V1.0S"
bool IsCurrentReader(std::string_view version);  // begins with "V"

// Event codes of reader outcomes for the process manager.
enum ReaderEvent : int {
  EVT_INVALID_FRAME = 306,  // also: any other tag failure
  EVT_LRC_ERROR = 308,
  EVT_ORVIL_BLOCK_FAILED = 316,
  EVT_DUPLICATE_TAG = 328,
  EVT_BLE_DURING_ORVIL = 331,
};

}  // namespace tiklo::dongle
