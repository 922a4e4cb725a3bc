// The C exports of the transaction engine. Each one catches every failure at
// its boundary and answers with its failure result and a text.
#include "QDNDLL.h"

#include "card_cipher.h"
#include "cp949.h"
#include "day_log.h"
#include "engine_settings.h"
#include "host_session.h"
#include "key_store.h"
#include "pin_block.h"
#include "registration_store.h"
#include "settings.h"
#include "transaction.h"

#include <cstring>
#include <string>

using namespace qdn;

namespace {

// Capacity given to copyOut for host answers; a longer answer is cut to 4095 bytes followed by a
// NUL.
constexpr size_t kResponseBuffer = 4096;  // what callers supply for host answers
constexpr size_t kMessageBuffer = 1024;
constexpr size_t kMaxInput = 4096;        // inputs are read no further than this

// A null pointer gives an empty string. Otherwise the text is read up to its NUL or to the first
// kMaxInput bytes, whichever comes first.
std::string input(const char* text) {
    if (!text) return {};
    return std::string(text, strnlen(text, kMaxInput));
}

// Copies into a caller buffer of `capacity` bytes, always NUL-terminated, never past it.
void copyOut(char* out, const std::string& bytes, size_t capacity) {
    if (!out || capacity == 0) return;
    // At most capacity - 1 bytes are copied: a 10-byte string into a 5-byte buffer keeps 4 bytes
    // and the NUL.
    size_t n = bytes.size() < capacity - 1 ? bytes.size() : capacity - 1;
    std::memcpy(out, bytes.data(), n);
    out[n] = '\0';
}

const char kUnknown[] = "Unknown Exception Occured !!";

void logException(const char* where) { platform::dayLog("%s] try~catch!! %s", where, kUnknown); }

// Only modes 1 and 2 are accepted, and they match CipherMode's Encrypt and Decrypt values; any
// other mode returns -1 without touching out. mixingOnly takes precedence over record. Both the
// success path and the failure path return 0, and a failure leaves out as an empty string.
int cardExport(int mode, const char* in, char* out, bool mixingOnly, bool record) {
    if (mode != 1 && mode != 2) return -1;
    try {
        engine::EngineSettings s = engine::loadEngineSettings();
        auto m = static_cast<engine::CipherMode>(mode);
        std::string text = input(in);
        std::string result = mixingOnly ? engine::mixingCipher(m, text, s.cardKey)
                             : record   ? engine::cardRecordCipher(m, text, s.cardKey)
                                        : engine::trackCipher(m, text, s.cardKey);
        if (out) {
            std::memcpy(out, result.data(), result.size());
            out[result.size()] = '\0';
        }
        return 0;
    } catch (...) {
        logException("cryptCard");
        if (out) out[0] = '\0';
        return 0;
    }
}

}  // namespace

extern "C" {

// Settings are loaded on each call. Result and text come from runBareExchange, and a thrown
// failure returns 0 with the fixed exception text.
int DataProcess_QDN(const char* host, int port, const char* request, char* response) {
    try {
        engine::EngineSettings s = engine::loadEngineSettings();
        engine::SessionResult r = engine::runBareExchange(input(host), port, input(request), s);
        copyOut(response, r.response, kResponseBuffer);
        return r.result;
    } catch (...) {
        logException("DataProcess_QDN");
        copyOut(response, kUnknown, kResponseBuffer);
        return 0;
    }
}

// Unlike DataProcess_QDN, no settings are passed here; processPosRequest gets only the host, the
// port and the request.
int QDNDataProcPos(const char* host, int port, const char* request, char* response) {
    try {
        engine::TransactionResult r = engine::processPosRequest(input(host), port, input(request));
        copyOut(response, r.response, kResponseBuffer);
        return r.result;
    } catch (...) {
        logException("QDNDataProcPos");
        copyOut(response, kUnknown, kResponseBuffer);
        return 0;
    }
}

// The key store is opened from the configured directory for this call alone. The store's message
// is copied out whatever the result.
int POS_BIZDelete_Req(const char* bizNo, const char* tid, char* out) {
    try {
        platform::KeyStore keys(platform::loadPaths().keyStoreDir);
        engine::RegistrationStore store(keys);
        std::string message;
        int r = store.deleteTerminal(input(bizNo), input(tid), message);
        copyOut(out, message, kMessageBuffer);
        return r;
    } catch (...) {
        logException("POS_BIZDelete_Req");
        copyOut(out, kUnknown, kMessageBuffer);
        return 0;
    }
}

// The five card exports differ only in routing. Track data goes to trackCipher, card and IC
// records go to cardRecordCipher, and cash identity and app card data go to mixingCipher.
int cryptCard(int mode, const char* track, char* out) { return cardExport(mode, track, out, false, false); }
int cryptCard_QDN(int mode, const char* cardData, char* out) { return cardExport(mode, cardData, out, false, true); }
int cryptCard_QDN_IC(int mode, const char* icCardData, char* out) {
    return cardExport(mode, icCardData, out, false, true);
}
int cryptCard_QDN_Cash(int mode, const char* identity, char* out) { return cardExport(mode, identity, out, true, false); }
int cryptAppCard_QDN(int mode, const char* appCardData, char* out) {
    return cardExport(mode, appCardData, out, true, false);
}

// outLength takes at most 4 characters and outBlock at most 16, each followed by a NUL, to fit
// capacities 5 and 17. The result's log line is written before either output is copied.
int PinEncCrypt_QDN(int cardLength, const char* cardDigits, int pinLength, const char* pinDigits, char* outLength,
                    char* outBlock) {
    try {
        engine::EngineSettings s = engine::loadEngineSettings();
        engine::PinBlockResult r = engine::makePinBlock(s.tpk, cardLength, input(cardDigits), pinLength, input(pinDigits));
        platform::dayLog("%s", r.logLine.c_str());
        copyOut(outLength, r.lengthText, 5);
        copyOut(outBlock, r.text, 17);
        return r.result;
    } catch (...) {
        // A failure fills both outputs with fixed texts and returns -1.
        logException("PinEncCrypt_QDN");
        copyOut(outLength, "0016", 5);
        copyOut(outBlock, "Unknown Exceptio", 17);
        return -1;
    }
}

}  // extern "C"
