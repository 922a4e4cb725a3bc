// Network-cancel messages: built from the request as sent and the saved
// approval, one table row per transaction-code family.
#pragma once

#include "registration_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace qdn::engine {

// `flag` is 'Y', 'N' or 0 (plain request); `record` is the record the request carried.
// Returns the cancel message with LRC, or nullopt when the response is not an approval
// or the code has no cancel.
std::optional<std::string> buildCancel(std::string_view request, std::string_view response, int code, char flag,
                                       const SecurityRecord* record);

}  // namespace qdn::engine
