#include "converters.h"

#include <gtest/gtest.h>

namespace moravkit {
namespace {

TEST(Converters, HexEscapes) {
  const struct {
    std::string source, expected;
  } cases[] = {
      {"A$$41B", "A\x41" "B"},
      {"$$1B$$40text", "\x1B\x40text"},
      {"$$0D$$0A", "\r\n"},
      {"$$FF", "\xFF"},
      {"$$00x", std::string("\0x", 2)},
      {"$$G1", "\x01"},          // a non-hex character counts as 0
      {"$$ff", std::string("\0", 1)},  // lower case too
      {"abc$$", "abc"},          // "$$" at the end is dropped
      {"$$$41", "$A"},           // three "$": the first is plain
      {"$$$$41", "$$A"},
      {"a$b$", "a$b$"},
      {"$$4", "$$4"},            // incomplete escape stays as it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hexEscapes(c.source), c.expected) << c.source;
}

TEST(Converters, NulReplacement) {
  const std::string source("a\0b\0\0", 5);
  EXPECT_EQ(replaceNuls(source, "_"), "a_b__");
  EXPECT_EQ(replaceNuls(source, "<NUL>"), "a<NUL>b<NUL><NUL>");
  EXPECT_EQ(replaceNuls(source, ""), "ab");
  EXPECT_EQ(replaceNuls(std::span<const char>(source.data(), 2), "_"), "a_");
  EXPECT_EQ(replaceNuls({}, "_"), "");
}

}  // namespace
}  // namespace moravkit
