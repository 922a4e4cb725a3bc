/*
 * Scrambles and unscrambles card data. trackCipher DES-enciphers a numeric card number, padded
 * with 'F' to 16 characters, through desEncryptHex, then shifts each resulting character along
 * kAlphabet by the matching key character; decryption undoes both steps in reverse order. The
 * expiry after the separator gets only the shift, with the first four key characters.
 * cardRecordCipher passes a "%B" or ";" leader through unchanged, and mixingCipher shifts only the
 * last 16 characters before the first '=' or space. trackCipher returns its input unchanged
 * whenever the number does not fit.
 */
#include "card_cipher.h"

#include "des_cipher.h"

#include <cctype>

namespace qdn::engine {
namespace {

// The library's fixed order of the 36 mixing symbols.
constexpr std::string_view kAlphabet = "7K3QZ0A9MX2LC5RWE8BT1NVH4JUF6GSDPYIO";

std::string mixRun(CipherMode mode, std::string_view text, std::string_view key) {
    std::string out(text);
    // Only the first min(text, key) characters are shifted, and a character of either that is not
    // in kAlphabet is left as it is. For example, v=5 and k=33 encrypt to (5+33)%36 = 2, and
    // decrypt to (2-33+36)%36 = 5.
    for (size_t i = 0; i < out.size() && i < key.size(); ++i) {
        int v = mixValue(out[i]);
        int k = mixValue(key[i]);
        if (v < 0 || k < 0) continue;
        out[i] = mixSymbol(mode == CipherMode::Encrypt ? (v + k) % 36 : (v - k + 36) % 36);
    }
    return out;
}

bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

}  // namespace

int mixValue(char symbol) {
    // Upper-casing makes lowercase letters map like uppercase ones, so lowercase input comes back
    // uppercase after a shift.
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol)));
    size_t pos = kAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// The double modulo wraps negative values, so -1 maps to the last symbol.
char mixSymbol(int value) { return kAlphabet[static_cast<size_t>(((value % 36) + 36) % 36)]; }

std::string trackCipher(CipherMode mode, std::string_view track, std::string_view cardKey) {
    // Find the card number and its separator.
    size_t sep = std::string_view::npos;
    if (mode == CipherMode::Encrypt) {
        size_t i = 0;
        while (i < track.size() && std::isdigit(static_cast<unsigned char>(track[i]))) ++i;
        // Encryption accepts '=' or 'D' after the leading digits, but the output always uses '=',
        // which is why decryption searches only for '='. Without a separator the whole track is
        // treated as the number.
        if (i < track.size() && (track[i] == '=' || track[i] == 'D')) sep = i;
    } else {
        sep = track.find('=');
    }
    std::string_view number = track.substr(0, sep == std::string_view::npos ? track.size() : sep);
    std::string_view after = sep == std::string_view::npos ? std::string_view() : track.substr(sep + 1);
    std::string_view prefix;
    // Only the last 16 characters are ciphered, and any leading excess is carried through
    // unchanged as prefix.
    if (number.size() > 16) {
        prefix = number.substr(0, number.size() - 16);
        number = number.substr(number.size() - 16);
    }

    std::string body;
    if (mode == CipherMode::Encrypt) {
        if (!allDigits(number)) return std::string(track);
        std::string padded(number);
        // For example, a 15-digit number gains one trailing 'F' before DES.
        padded.resize(16, 'F');
        auto enc = desEncryptHex(cardKey, padded);
        if (!enc) return std::string(track);
        body = mixRun(mode, *enc, cardKey);
    } else {
        if (number.size() != 16) return std::string(track);
        std::string hex = mixRun(mode, number, cardKey);
        auto dec = desDecryptHex(cardKey, hex);
        if (!dec) return std::string(track);
        // Strips the 'F' padding added on encryption; an all-'F' result gives an empty number.
        size_t end = dec->find_last_not_of('F');
        body = end == std::string::npos ? std::string() : dec->substr(0, end + 1);
    }

    std::string out(prefix);
    out += body;
    if (sep != std::string_view::npos) {
        out += '=';
        // Up to four expiry characters are shifted, then at most 19 further characters are kept
        // and anything beyond them is dropped.
        std::string_view expiry = after.substr(0, after.size() < 4 ? after.size() : 4);
        out += mixRun(mode, expiry, cardKey.substr(0, 4));
        std::string_view rest = after.substr(expiry.size());
        out += rest.substr(0, rest.size() < 19 ? rest.size() : 19);
    }
    return out;
}

std::string cardRecordCipher(CipherMode mode, std::string_view record, std::string_view cardKey) {
    size_t skip = 0;
    if (record.substr(0, 2) == "%B") skip = 2;
    else if (!record.empty() && record[0] == ';') skip = 1;
    return std::string(record.substr(0, skip)) + trackCipher(mode, record.substr(skip), cardKey);
}

std::string mixingCipher(CipherMode mode, std::string_view text, std::string_view cardKey) {
    // The head ends at the first '=' or space, and everything from there on is copied untouched.
    size_t end = text.find_first_of("= ");
    std::string_view head = text.substr(0, end == std::string_view::npos ? text.size() : end);
    std::string_view tail = text.substr(head.size());
    std::string_view prefix;
    if (head.size() > 16) {
        prefix = head.substr(0, head.size() - 16);
        head = head.substr(head.size() - 16);
    }
    return std::string(prefix) + mixRun(mode, head, cardKey) + std::string(tail);
}

}  // namespace qdn::engine
