#include "agent/dongle/FrameMask.h"

#include <algorithm>
#include <array>

#include "agent/dongle/DongleCommands.h"

namespace tiklo::dongle {

namespace {
// A masked range: from `first` up to `tail` bytes before the end of the frame.
// `keep` lists offsets inside the range that stay visible; `onlyKindByte`
// limits the rule to frames whose offset 15 holds that byte.
struct MaskRow {
  std::uint8_t command;
  FrameDirection direction;
  std::size_t first;
  std::size_t tail;
  std::array<std::size_t, 4> keep;  // 0: unused slot (offset 0 is never masked)
  int onlyKindByte;  // -1: every frame of the command
};

// tail 2: up to ETX; tail 4: the two status-word bytes before ETX stay visible.
const MaskRow kMaskTable[] = {
    // Response APDUs: app tokens, T-money card numbers and purse data.
    {APDU_COMMAND, FrameDirection::FromReader, 16, 4, {}, -1},
    // ORVIL block keys and the blocks read with them.
    {ORVIL_FIRST_BLOCK, FrameDirection::ToReader, 4, 2, {}, -1},
    {ORVIL_SECOND_BLOCK, FrameDirection::ToReader, 4, 2, {}, -1},
    {ORVIL_FIRST_BLOCK, FrameDirection::FromReader, 5, 2, {}, -1},
    {ORVIL_SECOND_BLOCK, FrameDirection::FromReader, 5, 2, {}, -1},
    // Card data of a detection; the classification bytes stay visible.
    {CARD_DETECTION, FrameDirection::FromReader, 5, 2, {15, 19, 20, 21}, -1},
    // The app record that a BLE reader passes on.
    {BLE_COMMAND, FrameDirection::FromReader, 16, 4, {}, '2'},
};
}  // namespace

bool IsSecretByte(const std::uint8_t* frame, std::size_t length, FrameDirection direction, std::size_t offset) {
  if (!frame || length < 4 || offset >= length) return false;
  for (const auto& row : kMaskTable) {
    if (row.command != frame[3] || row.direction != direction) continue;
    if (row.onlyKindByte >= 0 && (length <= 15 || frame[15] != row.onlyKindByte)) continue;
    if (length < row.tail) continue;
    std::size_t end = length - row.tail;
    if (offset < row.first || offset >= end) continue;
    if (std::find(row.keep.begin(), row.keep.end(), offset) != row.keep.end()) continue;  // visible
    return true;
  }
  return false;
}

std::string MaskedHexDump(const std::uint8_t* frame, std::size_t length, FrameDirection direction) {
  std::string dump = DongleHexDump(frame, length);
  // Each byte's two digits sit at a predictable place: walk the dump and
  // overwrite the digits of secret bytes.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < length && pos + 1 < dump.size(); ++i) {
    while (pos < dump.size() && (dump[pos] == ' ' || dump[pos] == '\t' || dump[pos] == '\r' || dump[pos] == '\n')) ++pos;
    if (IsSecretByte(frame, length, direction, i)) dump[pos] = dump[pos + 1] = '*';
    pos += 2;
  }
  return dump;
}

std::string MaskedText(std::size_t length) { return "****(" + std::to_string(length) + ")"; }

}  // namespace tiklo::dongle
