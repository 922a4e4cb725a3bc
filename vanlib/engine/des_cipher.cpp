#include "des_cipher.h"

#include <mutex>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace qdn::engine {
namespace {

// The private context lives for the whole process (one per process, created once).
struct DesContext {
    OSSL_LIB_CTX* ctx = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* deflt = nullptr;
    EVP_CIPHER* single = nullptr;  // DES-ECB, when legacy loads
    EVP_CIPHER* triple = nullptr;  // DES-EDE3-ECB with three equal keys otherwise

    // Each step stops short on failure: without a context, no provider or cipher is fetched, and
    // both cipher pointers stay null, which makes desBlock return nullopt. Triple DES is fetched
    // only when DES-ECB could not be.
    DesContext() {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx) return;
        deflt = OSSL_PROVIDER_load(ctx, "default");
        legacy = OSSL_PROVIDER_load(ctx, "legacy");
        if (legacy) single = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
        if (!single) triple = EVP_CIPHER_fetch(ctx, "DES-EDE3-ECB", nullptr);
    }
    // Releases the ciphers first, then the providers, then the library context that holds them.
    ~DesContext() {
        EVP_CIPHER_free(single);
        EVP_CIPHER_free(triple);
        if (legacy) OSSL_PROVIDER_unload(legacy);
        if (deflt) OSSL_PROVIDER_unload(deflt);
        OSSL_LIB_CTX_free(ctx);
    }
};

// Function-local static: built once on first use with thread-safe initialisation, and destroyed at
// process exit.
DesContext& desContext() {
    static DesContext context;
    return context;
}

// Value of one hexadecimal digit of either case, or -1 for any other character.
int hexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool isHex16(std::string_view text) {
    if (text.size() != 16) return false;
    for (char c : text)
        if (hexNibble(c) < 0) return false;
    return true;
}

// Two characters per byte, high nibble first: byte 0x3A gives "3A", and an empty input gives an
// empty string.
std::string hexUpper(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// An odd length or a non-hex character gives nullopt; "0aFF" gives the two bytes 0x0A and 0xFF.
std::optional<std::string> hexToBytes(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexNibble(hex[i]), lo = hexNibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Triple DES in EDE form with the 8-byte key repeated three times gives the same result as single
// DES, so the fallback changes only which cipher OpenSSL runs.
std::optional<std::string> desBlock(const std::string& key8, const std::string& block8, bool encrypt) {
    if (key8.size() != 8 || block8.size() != 8) return std::nullopt;
    DesContext& dc = desContext();
    static std::mutex lock;  // the context's cipher objects are shared
    std::lock_guard<std::mutex> guard(lock);
    const EVP_CIPHER* cipher = dc.single ? dc.single : dc.triple;
    if (!cipher) return std::nullopt;
    // 24-byte key for the triple-DES fallback, or the 8-byte key unchanged for DES-ECB.
    std::string key = dc.single ? key8 : key8 + key8 + key8;
    // A fresh cipher context on each call, freed on every path once it exists.
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c) return std::nullopt;
    // 16 bytes leave room for EVP_CipherFinal_ex after the 8 output bytes, although with padding
    // off it must add none.
    unsigned char out[16];
    int outLen = 0;
    bool ok = EVP_CipherInit_ex2(c, cipher, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                                 encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
              EVP_CipherUpdate(c, out, &outLen, reinterpret_cast<const unsigned char*>(block8.data()), 8) == 1 &&
              outLen == 8;
    int finLen = 0;
    ok = ok && EVP_CipherFinal_ex(c, out + outLen, &finLen) == 1 && finLen == 0;
    EVP_CIPHER_CTX_free(c);
    if (!ok) return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), 8);
}

std::optional<std::string> desEncryptHex(std::string_view keyHex, std::string_view blockHex) {
    if (!isHex16(keyHex) || !isHex16(blockHex)) return std::nullopt;
    // isHex16 has already checked both inputs, so hexToBytes cannot fail here and each dereference
    // holds 8 bytes.
    auto r = desBlock(*hexToBytes(keyHex), *hexToBytes(blockHex), true);
    if (!r) return std::nullopt;
    return hexUpper(*r);
}

std::optional<std::string> desDecryptHex(std::string_view keyHex, std::string_view blockHex) {
    if (!isHex16(keyHex) || !isHex16(blockHex)) return std::nullopt;
    auto r = desBlock(*hexToBytes(keyHex), *hexToBytes(blockHex), false);
    if (!r) return std::nullopt;
    return hexUpper(*r);
}

}  // namespace qdn::engine
