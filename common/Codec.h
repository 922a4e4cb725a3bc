#pragma once
// Text and byte helpers shared by the programs: Base64, hex text, code page 949.
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tiklo {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet with "=" padding.
std::string Base64Encode(std::string_view data);
// Ignores line breaks; returns nullopt on any other character or bad padding.
std::optional<std::string> Base64Decode(std::string_view text);

// Upper-case hexadecimal text, two digits per byte.
std::string HexUpper(std::string_view data);
// Accepts either case; nullopt on odd length or a non-hex digit.
std::optional<std::string> HexDecode(std::string_view text);

// UTF-8 <-> code page 949 (the extended Hangul set). A text that cannot be
// converted completely gives nullopt: never a half-converted result.
bool IsAscii(std::string_view text);
std::optional<std::string> Utf8ToCp949(std::string_view utf8);
std::optional<std::string> Cp949ToUtf8(std::string_view cp949);
// For logs and other text that must go out anyway: characters that have no
// code page 949 form (or bytes that are not UTF-8) become '?'.
std::string Utf8ToCp949Lossy(std::string_view utf8);
std::string Cp949ToUtf8Lossy(std::string_view cp949);

// "<title> [len] 02 00 03 ..." : the hexadecimal dump line written to logs.
std::string HexDumpLine(std::string_view title, std::string_view data);

// printf into a std::string.
std::string FormatV(const char* fmt, va_list args);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tiklo
