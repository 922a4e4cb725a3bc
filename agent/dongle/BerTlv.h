#pragma once
// The walk over a card's answer data (BER-TLV, short-form lengths) that keeps
// the values of the tags the dialogues use, as upper-case hexadecimal text.
#include <map>
#include <string>

#include "agent/dongle/DongleFrame.h"

namespace tiklo::dongle {

using TagMap = std::map<std::string, std::string>;

// Tags whose values are kept.
bool IsKeptTag(const std::string& tag);
// Tags whose values are secret in logs (the token and the values read with it).
bool IsSecretTag(const std::string& tag);

// At each element: read the tag (two bytes when the first byte's low five
// bits are all set) and one length byte; keep the value when the tag is
// kept; step into the value when the element reaches exactly to the end of
// the data, else past it; stop at the end or at an element longer than the
// data left.
TagMap ParseTlv(const Bytes& data);

}  // namespace tiklo::dongle
