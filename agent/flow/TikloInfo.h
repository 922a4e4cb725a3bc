#pragma once
// The lines of the "TIKLO 정보" box.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tiklo {

struct TikloInfoValues {
  std::string registerNumber;
  std::string vanPosTid;
  std::string dongleVersion;
  std::string dongleSerial;
};

// Files of the installation whose version the box lists, in order.
extern const std::vector<std::string> kInfoVersionFiles;

// `fileVersion` reads a file's version (nullopt when it cannot be read).
std::string BuildTikloInfoText(const TikloInfoValues& values, const std::string& installFolder,
                               const std::function<std::optional<std::string>(const std::string&)>& fileVersion);

}  // namespace tiklo
