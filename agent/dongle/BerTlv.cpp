/*
 * Walks BER-TLV answer data and collects the values of a fixed set of tags as upper-case
 * hexadecimal text. A second set marks the values that are masked in logs. ParseTlv calls
 * IsKeptTag for each element, and when a tag appears twice the later value replaces the earlier
 * one in the map.
 */
#include "agent/dongle/BerTlv.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/Codec.h"

namespace tiklo::dongle {

namespace {
constexpr std::array<std::string_view, 21> kKeptTags = {"6F", "84", "A5",   "BF0C", "61",   "4F",   "50",
                                                        "57", "A0", "A1",   "C1",   "C2",   "87",   "9F38",
                                                        "5F2D", "9F11", "9F12", "70", "77", "82", "94"};
// The token and the values read with it, and the record templates holding them.
constexpr std::array<std::string_view, 5> kSecretTags = {"57", "C1", "C2", "70", "77"};

// Upper-case hex of b[from, to); callers keep the range within the data size.
std::string Hex(const Bytes& b, std::size_t from, std::size_t to) {
  return HexUpper(std::string_view(reinterpret_cast<const char*>(b.data()) + from, to - from));
}
}  // namespace

bool IsKeptTag(const std::string& tag) {
  return std::find(kKeptTags.begin(), kKeptTags.end(), tag) != kKeptTags.end();
}

bool IsSecretTag(const std::string& tag) {
  return std::find(kSecretTags.begin(), kSecretTags.end(), tag) != kSecretTags.end();
}

TagMap ParseTlv(const Bytes& data) {
  TagMap map;
  const std::size_t end = data.size();
  std::size_t pos = 0;
  while (pos < end) {
    std::size_t tagLen = (data[pos] & 0x1F) == 0x1F ? 2 : 1;
    if (pos + tagLen + 1 > end) break;
    std::string tag = Hex(data, pos, pos + tagLen);
    std::size_t length = data[pos + tagLen];
    std::size_t value = pos + tagLen + 1;
    // Both checks stop the walk rather than read past the data, so an element that is cut short is
    // dropped along with every element after it.
    if (value + length > end) break;
    if (IsKeptTag(tag)) map[tag] = Hex(data, value, value + length);
    // pos always moves forward, since value is greater than pos, so the loop ends on any input.
    std::size_t next = value + length;
    // An empty last element cannot be entered: stop instead of looping.
    pos = (next == end && length > 0) ? value : next;
  }
  return map;
}

}  // namespace tiklo::dongle
