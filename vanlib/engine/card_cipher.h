// Card-data ciphers: the track cipher (DES plus modulo-36 mixing with the key
// characters) and the mixing-only cipher. Texts are ASCII; symbols outside the
// 36-symbol alphabet pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace qdn::engine {

enum class CipherMode { Encrypt = 1, Decrypt = 2 };

// Track texts: card number, separator ("=", or "D" when encrypting), four expiry
// characters, the rest (up to 19 characters kept).
std::string trackCipher(CipherMode mode, std::string_view track, std::string_view cardKey);
// Card records that may start with a track start sentinel (";" or "%B"): the
// sentinel is kept in front and the remainder goes through trackCipher.
std::string cardRecordCipher(CipherMode mode, std::string_view record, std::string_view cardKey);
// Mixing only: the text up to the first "=" or space (last 16 characters mixed,
// a longer prefix kept in front); everything after passes unchanged.
std::string mixingCipher(CipherMode mode, std::string_view text, std::string_view cardKey);

// Value 0..35 of a symbol of the mixing alphabet (lower case read as upper case), or -1.
int mixValue(char symbol);
char mixSymbol(int value);

}  // namespace qdn::engine
