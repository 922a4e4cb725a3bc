#pragma once
// ORVIL card reads: the card data of the detection frame, then two blocks,
// each read with a key from the payment server.
#include <optional>
#include <string>

#include "agent/dongle/DongleFrame.h"

namespace tiklo::dongle {

class CDongleLink;

inline constexpr std::size_t kMaxOrvilKeyBytes = 500;
inline constexpr const char* kOrvilMarkerDetection = "01";
inline constexpr const char* kOrvilMarkerFirstBlock = "02";

// Base64 of the detection frame's card data (frame offset 15, frame length - 20 bytes).
std::optional<std::string> OrvilDetectionData(const ReaderFrame& detection);
// Base64 of a block answer's data (frame offset 15 up to ETX).
std::optional<std::string> OrvilBlockData(const ReaderFrame& answer);

// Sends ORVIL_FIRST_BLOCK (block 1) or ORVIL_SECOND_BLOCK (block 2) with the
// Base64-decoded key. A key that is not Base64 or longer than 500 bytes is
// refused without sending.
bool OrvilBlock(CDongleLink& link, int block, const std::string& keyBase64);

// What a payment keeps of an ORVIL card.
struct COrvilState {
  std::string marker;       // "01" after detection, "02" after the first block
  std::string cardData;     // detection data (the first block sent to the server)
  std::string firstBlock;   // Base64 of the first block
  std::string token;        // Base64 of the second block
  void Reset() { *this = {}; }
};

}  // namespace tiklo::dongle
