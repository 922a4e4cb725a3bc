/*
 * Turns a device name into a kind and a path. A leading "\\.\" is dropped, the name is matched
 * against four case-sensitive prefixes, and the digits after the prefix give a port number. The
 * path comes from the [DEVICES] entry for the upper-case prefix and number, or else from a default
 * stem. A name with no matching prefix becomes a file.
 */
#include "device_map.h"

#include <array>

namespace moravkit {
namespace {

struct PrefixRule {
  std::string_view prefix;
  DeviceKind kind;
  std::string_view defaultPathStem;  // followed by the number minus one
};

constexpr std::array<PrefixRule, 4> kPrefixRules{{
    {"COM", DeviceKind::Serial, "/dev/ttyS"},
    {"com", DeviceKind::Serial, "/dev/ttyS"},
    {"LPT", DeviceKind::Printer, "/dev/lp"},
    {"lpt", DeviceKind::Printer, "/dev/lp"},
}};

const PrefixRule* ruleFor(std::string_view name) {
  for (const auto& rule : kPrefixRules)
    if (name.substr(0, rule.prefix.size()) == rule.prefix) return &rule;
  return nullptr;
}

// Port number of "<prefix><digits>[:]", or 0 when there is none in range.
int portNumber(std::string_view rest) {
  // "12:" gives 12, while "0", "256", "1000" and "x" all give 0.
  if (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 3) return 0;
  int n = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return (n >= 1 && n <= kMaxPortNumber) ? n : 0;
}

}  // namespace

std::string_view stripDeviceNamespace(std::string_view name) {
  constexpr std::string_view kNamespace = "\\\\.\\";
  if (name.substr(0, kNamespace.size()) == kNamespace) name.remove_prefix(kNamespace.size());
  return name;
}

bool isDevicePrefix(std::string_view prefix) {
  for (const auto& rule : kPrefixRules)
    if (prefix == rule.prefix) return true;
  return false;
}

bool hasSerialPrefix(std::string_view name) {
  const PrefixRule* rule = ruleFor(stripDeviceNamespace(name));
  return rule != nullptr && rule->kind == DeviceKind::Serial;
}

DeviceTarget mapDevice(std::string_view name, const IniData& ini) {
  name = stripDeviceNamespace(name);
  if (name.empty()) return {};
  const PrefixRule* rule = ruleFor(name);
  if (rule == nullptr) return {DeviceKind::File, std::string(name)};

  const int n = portNumber(name.substr(rule->prefix.size()));
  // A name such as "com.log" matches the "com" prefix but has no number, so it becomes an invalid
  // target, not a file.
  if (n == 0) return {};
  // "com3" and "COM3" both look up the key COM3. Without a non-empty entry for that key, the path
  // is /dev/ttyS2.
  const std::string key = toUpperAscii(rule->prefix) + std::to_string(n);
  if (auto configured = ini.get(kDevicesSection, key); configured && !configured->empty())
    return {rule->kind, *configured};
  return {rule->kind, std::string(rule->defaultPathStem) + std::to_string(n - 1)};
}

}  // namespace moravkit
