/*
 * Supplies the build's version text (TIKLO_VERSION_TEXT, or "0.0.0" when the build defines none)
 * and reads the version another file carries after kVersionMarkerPrefix.
 */
#include "common/Version.h"

#include <cstring>

#include "common/IniFile.h"

#ifndef TIKLO_VERSION_TEXT
#define TIKLO_VERSION_TEXT "0.0.0"
#endif

namespace tiklo {

const char* BuildVersion() { return TIKLO_VERSION_TEXT; }

// Only the first marker counts. Its text ends at a NUL, at the end of the file or after 32 bytes,
// and empty text gives nullopt.
std::optional<std::string> ReadFileVersion(const std::string& path) {
  auto bytes = ini::ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  size_t at = bytes->find(kVersionMarkerPrefix);
  if (at == std::string::npos) return std::nullopt;
  size_t begin = at + std::strlen(kVersionMarkerPrefix);
  size_t end = begin;
  while (end < bytes->size() && end - begin < 32 && (*bytes)[end] != '\0') ++end;
  if (end == begin) return std::nullopt;
  return bytes->substr(begin, end - begin);
}

}  // namespace tiklo
