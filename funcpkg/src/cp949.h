// Code page 949 <-> UTF-8 through glibc iconv ("CP949" covers the extension syllables).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moravkit {

std::optional<std::string> cp949ToUtf8(std::string_view text);
std::optional<std::string> utf8ToCp949(std::string_view text);

}  // namespace moravkit
