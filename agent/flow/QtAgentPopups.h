#pragma once
// Message boxes of the main window on Qt widgets.
#include "agent/flow/AgentSeams.h"

namespace tiklo {

class CQtAgentPopups : public IAgentPopups {
 public:
  bool Confirm(const std::string& text) override;
  void Notice(const std::string& text) override;
  void Information(const std::string& title, const std::string& text) override;
  bool ConfirmQuit(const std::string& text) override;
};

}  // namespace tiklo
