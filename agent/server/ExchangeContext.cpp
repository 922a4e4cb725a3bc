/*
 * Decides from TouchMode whether exchanges may show the loading popup.
 */
#include "agent/server/ExchangeContext.h"

#include <algorithm>
#include <cctype>

namespace tiklo::server {

bool PopupAllowed(const PosValues& pos) {
  std::string mode = pos.touchMode;
  // The cast to unsigned char keeps toupper defined for bytes above 127; "hide" becomes "HIDE".
  std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::toupper(c); });
  return mode != "HIDE";
}

}  // namespace tiklo::server
