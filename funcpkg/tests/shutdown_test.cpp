/*
 * Checks which systemctl or loginctl argument vector shutdownCommand builds for each exit-flag
 * combination and session. It then drives requestShutdown through a replaced command runner that
 * records each argument vector and returns a chosen result. The fixture installs that runner in
 * SetUp and restores the previous one in TearDown, so no command is run.
 */
#include "shutdown.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace moravkit {
namespace {

using Argv = std::vector<std::string>;

// When reboot and shutdown are both set, reboot wins. Either force flag adds
// --check-inhibitors=no. Logoff with an empty session, or with a session text holding a semicolon
// and spaces, gives no command at all.
TEST(Shutdown, FlagsChooseTheCommand) {
  const struct {
    unsigned flags;
    std::string session;
    std::optional<Argv> expected;
  } cases[] = {
      {kExitShutdown, "", Argv{"/usr/bin/systemctl", "--no-ask-password", "poweroff"}},
      {kExitPoweroff, "", Argv{"/usr/bin/systemctl", "--no-ask-password", "poweroff"}},
      {kExitReboot, "", Argv{"/usr/bin/systemctl", "--no-ask-password", "reboot"}},
      {kExitReboot | kExitShutdown, "", Argv{"/usr/bin/systemctl", "--no-ask-password", "reboot"}},
      {kExitShutdown | kExitForce, "",
       Argv{"/usr/bin/systemctl", "--no-ask-password", "--check-inhibitors=no", "poweroff"}},
      {kExitReboot | kExitForceIfHung, "",
       Argv{"/usr/bin/systemctl", "--no-ask-password", "--check-inhibitors=no", "reboot"}},
      {kExitLogoff, "c7", Argv{"/usr/bin/loginctl", "--no-ask-password", "terminate-session", "c7"}},
      {kExitLogoff, "", std::nullopt},
      {kExitLogoff | kExitForce, "7; rm -rf /", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(shutdownCommand(c.flags, c.session), c.expected);
  }
}

// The runner is replaced: nothing is ever shut down by these tests.
class ShutdownRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so a test can flip accept_ partway through to change what later
    // requests return.
    previous_ = setShutdownRunner([this](const Argv& argv) {
      calls_.push_back(argv);
      return accept_;
    });
  }
  void TearDown() override { setShutdownRunner(previous_); }

  CommandRunner previous_;
  std::vector<Argv> calls_;
  bool accept_ = true;
};

// requestShutdown returns 1 when the runner accepts and 0 when it refuses. The runner is called in
// both cases, so two calls are recorded, and the last argument shows the action taken.
TEST_F(ShutdownRequest, AcceptedAndRefusedRequests) {
  EXPECT_EQ(requestShutdown(kExitReboot), 1);
  accept_ = false;
  EXPECT_EQ(requestShutdown(kExitShutdown), 0);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].back(), "reboot");
  EXPECT_EQ(calls_[1].back(), "poweroff");
}

// Without XDG_SESSION_ID, logoff returns 0 before the runner is reached. With "42" set, the
// session id becomes the last argument. The variable is restored or removed afterwards.
TEST_F(ShutdownRequest, LogoffNeedsASession) {
  const char* saved = std::getenv("XDG_SESSION_ID");
  const std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("XDG_SESSION_ID");
  EXPECT_EQ(requestShutdown(kExitLogoff), 0);
  EXPECT_TRUE(calls_.empty());
  ::setenv("XDG_SESSION_ID", "42", 1);
  EXPECT_EQ(requestShutdown(kExitLogoff), 1);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].back(), "42");
  if (saved != nullptr)
    ::setenv("XDG_SESSION_ID", keep.c_str(), 1);
  else
    ::unsetenv("XDG_SESSION_ID");
}

}  // namespace
}  // namespace moravkit
