/*
 * Fills an EngineSettings by reading each key from the CRYPTO and VAN sections of the settings
 * file. Every read passes the struct's built-in default as its fallback argument. A new struct is
 * filled on each call.
 */
#include "engine_settings.h"

#include "settings.h"

namespace qdn::engine {

EngineSettings loadEngineSettings() {
    using platform::settingNumber;
    using platform::settingText;
    EngineSettings s;
    s.cardKey = settingText("CRYPTO", "CARD_KEY", s.cardKey);
    s.tpk = settingText("CRYPTO", "TPK", s.tpk);
    s.hostA = settingText("VAN", "HOST_A", s.hostA);
    s.hostB = settingText("VAN", "HOST_B", s.hostB);
    s.hostC = settingText("VAN", "HOST_C", s.hostC);
    s.connectMs = settingNumber("VAN", "CONNECT_TIMEOUT_MS", s.connectMs);
    s.enqMs = settingNumber("VAN", "ENQ_TIMEOUT_MS", s.enqMs);
    s.responseMs = settingNumber("VAN", "RESPONSE_TIMEOUT_MS", s.responseMs);
    s.eotMs = settingNumber("VAN", "EOT_TIMEOUT_MS", s.eotMs);
    s.cancelEnqMs = settingNumber("VAN", "CANCEL_ENQ_TIMEOUT_MS", s.cancelEnqMs);
    s.cancelReplyMs = settingNumber("VAN", "CANCEL_REPLY_TIMEOUT_MS", s.cancelReplyMs);
    s.bareReplyMs = settingNumber("VAN", "BARE_REPLY_TIMEOUT_MS", s.bareReplyMs);
    s.pauseMs = settingNumber("VAN", "PAUSE_MS", s.pauseMs);
    return s;
}

}  // namespace qdn::engine
