#pragma once
// The ports that discovery tries: a ';'-separated list of device paths or
// glob patterns, expanded in list order (each pattern's matches sorted),
// every path once.
#include <string>
#include <vector>

namespace tiklo::nfclib {

inline constexpr const char* kDefaultPortCandidates = "/dev/ttyUSB*;/dev/ttyACM*";

std::vector<std::string> SplitCandidates(const std::string& list);
std::vector<std::string> ExpandCandidates(const std::string& list);

}  // namespace tiklo::nfclib
