/*
 * Builds the text of the info box. It starts with one "label : value" line for each non-empty
 * value and then a heading line. After that comes one indented line for each installation file
 * whose version can be read, in list order, with CRLF between lines.
 */
#include "agent/flow/TikloInfo.h"

#include "common/InstallLayout.h"

namespace tiklo {

// Files for which fileVersion returns nullopt are left out of the text, not listed as missing.
const std::vector<std::string> kInfoVersionFiles = {
    "Tiklo",
    "libTikloNfc.so",
    "libTikloNfcLib.so",
    "TikloUpdate",
    "TikloLogMgr",
    "libTikloSignPadCtrl.so",
    "libTikloFDIKSignPadLib.so",
    "libTikloJTNetSignPadLib.so",
    "libTikloQdnSignPadLib.so",
    "libTikloKocesSignPadLib.so",
    "libTikloKovanSignPadLib.so",
    "libTikloKSNetSignPadLib.so",
    "libTikloNiceSignPadLib.so",
    "libTikloSmartroSignPadLib.so",
    "libTikloSpcSignPadLib.so",
};

// For example, with only registerNumber "123" set and only Tiklo readable at "1.0", the result is
// "사업자등록번호 : 123\r\nPOS 프로그램 버전\r\n  Tiklo : 1.0". The heading ends in CRLF, so when no file is
// readable the text ends with a line break.
std::string BuildTikloInfoText(const TikloInfoValues& values, const std::string& installFolder,
                               const std::function<std::optional<std::string>(const std::string&)>& fileVersion) {
  const std::pair<const char*, const std::string*> rows[] = {
      {"사업자등록번호", &values.registerNumber},
      {"VAN POS TID", &values.vanPosTid},
      {"동글 버전", &values.dongleVersion},
      {"동글 Serial", &values.dongleSerial},
  };
  std::vector<std::string> lines;
  for (const auto& [label, value] : rows)
    if (!value->empty()) lines.push_back(std::string(label) + " : " + *value);
  std::string text;
  for (const auto& l : lines) text += (text.empty() ? "" : "\r\n") + l;
  text += (text.empty() ? "" : "\r\n") + std::string("POS 프로그램 버전\r\n");
  bool first = true;
  for (const auto& file : kInfoVersionFiles) {
    auto version = fileVersion(JoinPath(installFolder, file));
    if (!version) continue;
    text += (first ? "" : "\r\n") + std::string("  ") + file + " : " + *version;
    first = false;
  }
  return text;
}

}  // namespace tiklo
