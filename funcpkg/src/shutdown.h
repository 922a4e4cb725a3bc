// System shutdown, reboot or log-off requested from the service manager.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace moravkit {

// Shutdown flags of the interface.
inline constexpr unsigned kExitLogoff = 0x00;
inline constexpr unsigned kExitShutdown = 0x01;
inline constexpr unsigned kExitReboot = 0x02;
inline constexpr unsigned kExitForce = 0x04;
inline constexpr unsigned kExitPoweroff = 0x08;
inline constexpr unsigned kExitForceIfHung = 0x10;

// The command that carries out the flags, or nothing when it can't be built
// (log-off outside a login session). sessionId is the caller's
// XDG_SESSION_ID (may be empty).
std::optional<std::vector<std::string>> shutdownCommand(unsigned flags, const std::string& sessionId);

// Runs a command and tells whether it was accepted (exit status 0).
using CommandRunner = std::function<bool(const std::vector<std::string>& argv)>;

// Replaces the runner (tests install a recording fake); returns the previous one.
CommandRunner setShutdownRunner(CommandRunner runner);

// 1 when the request was accepted, else 0.
int requestShutdown(unsigned flags);

}  // namespace moravkit
