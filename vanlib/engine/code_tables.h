// Per-transaction-code tables: request cut, builder family, closing-EOT wait,
// response-code position and the texts after a network cancel.
#pragma once

#include <cstddef>

namespace qdn::engine {

enum class BuilderFamily { None, Registration, Cash, CashSecond, Point, Credit, Credit112x };

// The request cut of a code: n > 0 keeps the request up to its n-th FS and adds "N", ETX;
// kWholeRequest keeps it whole; kNotSecured means the cut fails (never rebuilt).
constexpr int kWholeRequest = 0;
constexpr int kNotSecured = -1;
int cutFieldCount(int code);

BuilderFamily builderFor(int code);
// Approvals of these codes wait for the host's closing EOT.
bool waitsForClosingEot(int code);
// The EOT-based family answered by the host with a bare response (2200-2205 band).
bool isBareAnswerCode(int code);
bool isRegistrationCode(int code);
// Offset of the four-character response code in a response frame (STX at offset 0).
size_t responseCodeOffset(int code);
// UTF-8 text given to the caller after an acknowledged network cancel.
const char* cancelDoneText(int code);

}  // namespace qdn::engine
