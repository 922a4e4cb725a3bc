// UTF-8 <-> code page 949 through glibc iconv ("CP949" covers the extension syllables).
#pragma once

#include <optional>
#include <string>

namespace qdn::platform {

// Converts UTF-8 text to CP949 bytes; characters that cannot be converted become '?'.
std::string toCp949(const std::string& utf8);
// Converts CP949 bytes to UTF-8; invalid bytes become U+FFFD.
std::string fromCp949(const std::string& cp949);
// Strict variants: nullopt when any character does not convert.
std::optional<std::string> toCp949Strict(const std::string& utf8);
std::optional<std::string> fromCp949Strict(const std::string& cp949);

}  // namespace qdn::platform
