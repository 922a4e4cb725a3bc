// Field helpers of the message code: splitting at FS, fixed-width fields,
// digit fields and the transaction code of a request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qdn::engine {

// Splits at `sep` into at most maxFields fields (0: no limit); the last one keeps the rest.
std::vector<std::string> splitFields(std::string_view text, char sep, size_t maxFields = 0);
// Up to the first FS, ETX or NUL.
std::string_view fieldUntilDelimiter(std::string_view text);
// "%-W.Ws": cut or padded with spaces to exactly `width`.
std::string padField(std::string_view value, size_t width);
// Value of n ASCII digits, or -1 when the text is shorter or holds a non-digit.
long parseDigits(std::string_view text, size_t n);
// Right-aligned, zero-filled n digits (the value is cut to its last n digits).
std::string digitsRight(long value, size_t n);
// Local time as "%04d%02d%02d%02d%02d%02d".
std::string timestamp14();
// The four digits at offsets 6-9 of a request; -1 when absent or not digits.
int transactionCode(std::string_view request);
// A frame's body: after a leading STX, before the ETX (and LRC) at its end.
std::string_view frameBody(std::string_view frame);
// True when `text` holds `what` in the four bytes at `offset` (never reads past the end).
bool bytesAt(std::string_view text, size_t offset, std::string_view what);

}  // namespace qdn::engine
