// String converters for texts that carry control bytes or NUL bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace moravkit {

// "$$" + two hex digits becomes one byte ("0"-"9", "A"-"F"; any other
// character counts as 0). "$$" at the end is dropped; "$$$" copies one "$"
// and looks again at the rest; "$$" with a single character after it is
// copied as it is.
std::string hexEscapes(std::string_view source);

// Each NUL byte of source replaced by replacement.
std::string replaceNuls(std::span<const char> source, std::string_view replacement);

}  // namespace moravkit
