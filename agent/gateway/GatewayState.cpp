/*
 * Keeps the running command's TRID and client mode in function-local statics, which are built on
 * first use. The setters copy the new text in, and references returned by the getters see later
 * changes.
 */
#include "agent/gateway/GatewayState.h"

namespace tiklo::gateway {

namespace {
std::string& RunTridValue() {
  static std::string value;
  return value;
}
std::string& ClientModeValue() {
  static std::string value;
  return value;
}
}  // namespace

const std::string& RunTrid() { return RunTridValue(); }
void SetRunTrid(const std::string& trid) { RunTridValue() = trid; }
const std::string& ClientMode() { return ClientModeValue(); }
void SetClientMode(const std::string& mode) { ClientModeValue() = mode; }

}  // namespace tiklo::gateway
