#pragma once
// Start-up and end of the agent program.
#include "agent/flow/AgentSeams.h"

namespace tiklo {

struct AppHooks {
  PaymentRunFactory paymentRun;  // empty: the payment ends at once
  // Empty: the logging maintenance.
  std::function<std::unique_ptr<IMaintenance>()> maintenance;
};

// Runs the agent; returns the program's exit code (0, or 101 after a
// listener start-up error). A second instance returns 0 at once.
int RunTikloApplication(int argc, char** argv, const AppHooks& hooks);

}  // namespace tiklo
