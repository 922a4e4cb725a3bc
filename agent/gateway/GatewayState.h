#pragma once
// Process-wide values of the running POS command (main thread only).
#include <string>

namespace tiklo::gateway {

// TRID of the command being run; the connection bound to it receives the
// payment's events and result.
const std::string& RunTrid();
void SetRunTrid(const std::string& trid);

// TikloMode of the running command: empty for a web client (script-call
// replies), non-empty for a native client.
const std::string& ClientMode();
void SetClientMode(const std::string& mode);

}  // namespace tiklo::gateway
