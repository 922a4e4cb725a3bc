// The exported C functions: argument checks, settings look-up and a
// catch-all at the boundary, so no failure escapes to the calling program.
#include "MORAVKIT.h"

#include "bmp_blob.h"
#include "converters.h"
#include "crc16.h"
#include "device_io.h"
#include "device_map.h"
#include "process_query.h"
#include "settings.h"
#include "shutdown.h"
#include "text_cipher.h"
#include "token_replace.h"

#include <cstring>
#include <new>
#include <string>

using namespace moravkit;

namespace {

// Returns whatever body returns, and returns failure if body throws any exception.
template <class F>
int guarded(int failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Length of a NUL-terminated text, looking at no more than limit + 1 bytes;
// limit + 1 means "too long".
std::size_t boundedLength(const char* text, std::size_t limit) { return ::strnlen(text, limit + 1); }

// Chooses which configured key the fixed-key functions use. Both keys share the configured IV.
enum class FixedKey { Zerv, Orimbel };

// Refuses null pointers, key or IV text that keyFromText rejects, and plaintext longer than
// kMaxPlainBytes. Otherwise it returns the result of encryptToBase64.
int fixedKeyEncrypt(FixedKey which, const char* plain, char* out) {
  if (plain == nullptr || out == nullptr) return kCipherError;
  const auto& c = installationSettings().cipher;
  const auto key = keyFromText(which == FixedKey::Zerv ? c.zervKey : c.orimbelKey);
  const auto iv = keyFromText(c.iv);
  if (!key || !iv) return kCipherError;
  // Reads at most kMaxPlainBytes + 1 bytes, so an overlong text is refused without measuring all
  // of it.
  const std::size_t len = boundedLength(plain, kMaxPlainBytes);
  if (len > kMaxPlainBytes) return kCipherError;
  return encryptToBase64({plain, len}, *key, *iv, out);
}

// Works like fixedKeyEncrypt in reverse, with the Base64 input limited to kMaxBase64Input bytes.
int fixedKeyDecrypt(FixedKey which, const char* base64, char* out) {
  if (base64 == nullptr || out == nullptr) return kCipherError;
  const auto& c = installationSettings().cipher;
  const auto key = keyFromText(which == FixedKey::Zerv ? c.zervKey : c.orimbelKey);
  const auto iv = keyFromText(c.iv);
  if (!key || !iv) return kCipherError;
  const std::size_t len = boundedLength(base64, kMaxBase64Input);
  if (len > kMaxBase64Input) return kCipherError;
  return decryptFromBase64({base64, len}, *key, *iv, out);
}

struct CallerKey {
  SeedKey key;
  SeedIv iv;
};

// The key text is measured to at most 65 bytes and the IV to kSeedBlock + 1 bytes before parsing.
// If either parse fails, there is no key.
std::optional<CallerKey> callerKey(const char* keyBase64, const char* ivText) {
  if (keyBase64 == nullptr || ivText == nullptr) return std::nullopt;
  const auto key = keyFromBase64({keyBase64, boundedLength(keyBase64, 64)});
  const auto iv = keyFromText({ivText, boundedLength(ivText, kSeedBlock)});
  if (!key || !iv) return std::nullopt;
  return CallerKey{*key, *iv};
}

// Maps the device name through the [DEVICES] settings and writes the bytes with the configured
// time-out. An unmappable name gives an invalid target, which fails to open and so returns
// kDeviceOpenFailed.
int writeBytes(const char* device, const std::string& data) {
  const Settings& settings = installationSettings();
  const DeviceTarget target = mapDevice(device, settings.ini);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  return writeToDevice(target, {bytes, data.size()}, writeOptionsFrom(settings.ini));
}

}  // namespace

extern "C" {

// The four fixed-key entry points differ only in key and direction. Each one returns kCipherError
// for any exception.
MORAVKIT_API int ZervEncrypt(const char* plain, char* out) {
  return guarded(kCipherError, [&] { return fixedKeyEncrypt(FixedKey::Zerv, plain, out); });
}

MORAVKIT_API int ZervDecrypt(const char* base64, char* out) {
  return guarded(kCipherError, [&] { return fixedKeyDecrypt(FixedKey::Zerv, base64, out); });
}

MORAVKIT_API int OrimbelEncrypt(const char* plain, char* out) {
  return guarded(kCipherError, [&] { return fixedKeyEncrypt(FixedKey::Orimbel, plain, out); });
}

MORAVKIT_API int OrimbelDecrypt(const char* base64, char* out) {
  return guarded(kCipherError, [&] { return fixedKeyDecrypt(FixedKey::Orimbel, base64, out); });
}

// Same checks as the fixed-key path, but the caller supplies the key as Base64 and the IV as text.
MORAVKIT_API int SeedEncryptBase64(const char* plain, char* out, const char* keyBase64, const char* iv) {
  return guarded(kCipherError, [&] {
    if (plain == nullptr || out == nullptr) return kCipherError;
    const auto k = callerKey(keyBase64, iv);
    if (!k) return kCipherError;
    const std::size_t len = boundedLength(plain, kMaxPlainBytes);
    if (len > kMaxPlainBytes) return kCipherError;
    return encryptToBase64({plain, len}, k->key, k->iv, out);
  });
}

MORAVKIT_API int SeedDecryptBase64(const char* base64, char* out, const char* keyBase64, const char* iv) {
  return guarded(kCipherError, [&] {
    if (base64 == nullptr || out == nullptr) return kCipherError;
    const auto k = callerKey(keyBase64, iv);
    if (!k) return kCipherError;
    const std::size_t len = boundedLength(base64, kMaxBase64Input);
    if (len > kMaxBase64Input) return kCipherError;
    return decryptFromBase64({base64, len}, k->key, k->iv, out);
  });
}

// out is cleared first, so every failure leaves an empty string in it. On success out receives
// four hex digits and a NUL, so it needs 5 bytes. A length of 0 with null data is accepted and
// gives 0 and "0000".
MORAVKIT_API int CalcCRC_Smartro(const unsigned char* data, int length, char* out) {
  return guarded(-1, [&] {
    if (out != nullptr) out[0] = '\0';
    if (length < 0 || (data == nullptr && length > 0)) return -1;
    const std::uint16_t crc = crc16Arc({data, static_cast<std::size_t>(length)});
    if (out != nullptr) {
      const std::string text = crc16Text(crc);
      std::memcpy(out, text.c_str(), text.size() + 1);
    }
    return static_cast<int>(crc);
  });
}

// text is written up to its first NUL. The result is the number of bytes written or a negative
// device code.
MORAVKIT_API int MPort_PrintMsg(const char* device, const char* text) {
  return guarded(kDeviceOpenFailed, [&] {
    if (device == nullptr || text == nullptr) return kDeviceOpenFailed;
    return writeBytes(device, text);
  });
}

MORAVKIT_API int MPort_PrintMsgBlob(const char* device, const unsigned char* data, int length) {
  return guarded(kDeviceOpenFailed, [&] {
    if (device == nullptr || data == nullptr || length < 0) return kDeviceOpenFailed;
    const auto* chars = reinterpret_cast<const char*>(data);
    // A length of 0 means data is read as NUL-terminated text, so length 0 on "AB\0" writes 2
    // bytes.
    const std::size_t size = (length == 0) ? std::strlen(chars) : static_cast<std::size_t>(length);
    return writeBytes(device, std::string(chars, size));
  });
}

MORAVKIT_API int MPort_PrintMsgWithParse(const char* device, const char* text, const char* token,
                                         const char* replacement) {
  return guarded(kDeviceOpenFailed, [&] {
    if (device == nullptr || text == nullptr) return kDeviceOpenFailed;
    // A null token or null replacement is treated as an empty string.
    return writeBytes(device, replaceTokens(text, token != nullptr ? token : "",
                                            replacement != nullptr ? replacement : ""));
  });
}

MORAVKIT_API int MPort_PrintMsgTransNull(const char* device, const char* text, const char* token) {
  return guarded(kDeviceOpenFailed, [&] {
    if (device == nullptr || text == nullptr) return kDeviceOpenFailed;
    // A null token is treated as an empty string.
    return writeBytes(device, dropTokensAppendNul(text, token != nullptr ? token : ""));
  });
}

// Does no work and always reports 1.
MORAVKIT_API int MPort_SendMessagePRT(void) { return 1; }

MORAVKIT_API int MPort_SetSerialState(const char* port, int speed, int parity, int byteSize, int stopBits,
                                      int ctsFlow, int dsrFlow, int inQueue, int outQueue,
                                      int writeTimeoutConstant, int writeTimeoutMultiplier) {
  return guarded(0, [&] {
    // Only names with a COM or com prefix (after an optional "\\.\") reach the device. The result
    // is 1 on success and 0 on any failure.
    if (port == nullptr || !hasSerialPrefix(port)) return 0;
    const SerialState state{speed,   parity,  byteSize, stopBits,           ctsFlow,
                            dsrFlow, inQueue, outQueue, writeTimeoutConstant, writeTimeoutMultiplier};
    return setSerialState(mapDevice(port, installationSettings().ini), state) ? 1 : 0;
  });
}

MORAVKIT_API int CheckDevice(const char* prefix, int number) {
  return guarded(-1, [&] {
    // prefix must exactly equal one of the four device prefixes. ("LPT", 2) checks LPT2, which is
    // /dev/lp1 by default. A number above 255 maps to an invalid target and returns -1.
    if (prefix == nullptr || !isDevicePrefix(prefix) || number <= 0) return -1;
    const std::string name = std::string(prefix) + std::to_string(number);
    return deviceOpens(mapDevice(name, installationSettings().ini)) ? 0 : -1;
  });
}

// Not wrapped in guarded, so that memory exhaustion gets its own kBmpOutOfMemory code and any
// other exception gives kBmpReadError. Only mode 1 is accepted.
MORAVKIT_API int BmpToPrnBlob(int mode, const char* path, unsigned char* out, int capacity) {
  try {
    if (mode != 1) return kBmpBadMode;
    if (path == nullptr) return kBmpOpenFailed;
    return bmpFileToPrinterImage(path, out, capacity);
  } catch (const std::bad_alloc&) {
    return kBmpOutOfMemory;
  } catch (...) {
    return kBmpReadError;
  }
}

MORAVKIT_API int MakeHexConvert(const char* source, char* out) {
  return guarded(0, [&] {
    if (source == nullptr || out == nullptr) return 0;
    // Copies the converted bytes without a terminating NUL and returns their count. The output is
    // never longer than source.
    const std::string converted = hexEscapes(source);
    if (!converted.empty()) std::memcpy(out, converted.data(), converted.size());
    return static_cast<int>(converted.size());
  });
}

MORAVKIT_API int MakeNullConvert(const char* source, char* out, int length, char replacement) {
  return guarded(0, [&] {
    if (source == nullptr || out == nullptr || length < 0) return 0;
    // The replacement is a single byte, so out receives exactly length bytes. The result is 1 on
    // success, even when length is 0.
    const std::string converted = replaceNuls({source, static_cast<std::size_t>(length)}, {&replacement, 1});
    if (!converted.empty()) std::memcpy(out, converted.data(), converted.size());
    return 1;
  });
}

MORAVKIT_API int MakeNullConvStr(const char* source, char* out, int length, const char* replacement) {
  return guarded(-1, [&] {
    if (source == nullptr || out == nullptr || length < 0) return -1;
    // A longer replacement makes the output grow: "a\0b" with length 3 and replacement "<>" gives
    // "a<>b", so 4 bytes are copied and 4 is returned, with no NUL after them.
    const std::string converted =
        replaceNuls({source, static_cast<std::size_t>(length)}, replacement != nullptr ? replacement : "");
    if (!converted.empty()) std::memcpy(out, converted.data(), converted.size());
    return static_cast<int>(converted.size());
  });
}

MORAVKIT_API int FindProcess(const char* exeName) {
  return guarded(kProcessListFailed, [&] {
    // A null or empty name returns 0 (not found) without listing any processes.
    if (exeName == nullptr || *exeName == '\0') return 0;
    return findProcessByName(exeName);
  });
}

MORAVKIT_API int GetProcessNameByID(int processId, char* out) {
  return guarded(0, [&] {
    if (out == nullptr) return 0;
    // out is cleared first, so a failure leaves an empty string. The name and its NUL must fit in
    // MORAVKIT_NAME_AREA.
    out[0] = '\0';
    const auto name = processNameById(static_cast<pid_t>(processId));
    if (!name || name->size() >= MORAVKIT_NAME_AREA) return 0;
    std::memcpy(out, name->c_str(), name->size() + 1);
    return 1;
  });
}

MORAVKIT_API int ExitWin(unsigned int flags) {
  // flags are passed to requestShutdown as they are. An exception gives 0.
  return guarded(0, [&] { return requestShutdown(flags); });
}

}  // extern "C"
