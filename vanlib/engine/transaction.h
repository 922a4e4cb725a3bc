// One POS transaction: choice of the plain or secured path, the rebuild, the
// host session and the network cancel.
#pragma once

#include <string>

namespace qdn::engine {

struct TransactionResult {
    int result = 0;
    std::string response;  // code page 949 bytes for the caller
};

TransactionResult processPosRequest(const std::string& host, int port, const std::string& request);

// The host and port of the secured path (known hosts get their fixed port); logs unknown ones.
void normaliseHost(std::string& host, int& port);

}  // namespace qdn::engine
