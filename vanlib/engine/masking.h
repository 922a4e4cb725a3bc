// The one masking helper for everything the library logs: card numbers keep
// their first 8 and last 4 characters (at least characters 9 to 12 become
// "****"), everything after "=" or "D" in a track becomes "*", and the card
// field of a request is treated as track data.
#pragma once

#include <string>
#include <string_view>

namespace qdn::engine {

// Masks digit runs of 13 to 19 and track tails anywhere in the bytes.
std::string maskSensitive(std::string_view bytes);
// Masks one card field (number, separator, rest).
std::string maskCardField(std::string_view field);
// A request or response frame for the log: every field masked, and the card field
// (fifth field after STX of a request) masked as a whole.
std::string maskFrame(std::string_view frame, bool isRequest);
// A request for the log with the fixed positions of 2202-2205 hidden as well.
std::string maskRequestForLog(std::string_view request, int code);

}  // namespace qdn::engine
