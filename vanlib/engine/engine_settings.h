// Settings of the transaction engine, read from the library's settings file at
// every call. Keys and defaults:
//   [CRYPTO]  CARD_KEY=6A1F47B09E2C5D83  TPK=B3E60D1A94C7F258
//   [VAN]     HOST_A=203.0.113.10  HOST_B=203.0.113.11  HOST_C=203.0.113.12
//             CONNECT_TIMEOUT_MS=15000 ENQ_TIMEOUT_MS=15000 RESPONSE_TIMEOUT_MS=15000
//             EOT_TIMEOUT_MS=2000 CANCEL_ENQ_TIMEOUT_MS=10000 CANCEL_REPLY_TIMEOUT_MS=10000
//             BARE_REPLY_TIMEOUT_MS=30000 PAUSE_MS=500
#pragma once

#include <string>

namespace qdn::engine {

struct EngineSettings {
    std::string cardKey = "6A1F47B09E2C5D83";
    std::string tpk = "B3E60D1A94C7F258";
    std::string hostA = "203.0.113.10";
    std::string hostB = "203.0.113.11";
    std::string hostC = "203.0.113.12";
    long connectMs = 15000;
    long enqMs = 15000;
    long responseMs = 15000;
    long eotMs = 2000;
    long cancelEnqMs = 10000;
    long cancelReplyMs = 10000;
    long bareReplyMs = 30000;
    long pauseMs = 500;  // the short pauses between dialogue steps
};

EngineSettings loadEngineSettings();

}  // namespace qdn::engine
