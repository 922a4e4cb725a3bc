#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/testing/TempDir.h"
#include "common/ProcessControl.h"

using namespace tiklo;
namespace fs = std::filesystem;

namespace {

// An install folder with a long-running program under a chosen name.
class ProcessControlTest : public ::testing::Test {
 protected:
  test::TempDir install;
  test::TempDir other;
  void SetUp() override {
    for (auto* d : {&install, &other}) {
      fs::copy_file("/bin/sleep", d->file("TikloLogMgr"));
      ::chmod(d->file("TikloLogMgr").c_str(), 0755);
    }
  }
  static bool Alive(pid_t pid) {
    // A zombie is reaped by the control's reaper thread shortly after.
    for (int i = 0; i < 100; ++i) {
      if (::kill(pid, 0) != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

}  // namespace

TEST_F(ProcessControlTest, StartsFindsAndEndsAProgramOfTheInstallation) {
  CProcessControl control(install.path());
  control.SetStartWait(0);
  ASSERT_TRUE(control.ExcuteProcess("TikloLogMgr", {"30"}));
  pid_t first = control.LastStartedPid();
  // Other test processes may run a program of that name too: look for ours.
  EXPECT_NE(control.List().FindProcess("tiklologmgr"), -1);
  EXPECT_TRUE(control.List().IsRunning("TIKLOLOGMGR"));
  bool listed = false;
  for (const auto& e : control.List().Entries()) listed |= e.pid == first && e.name == "TikloLogMgr";
  EXPECT_TRUE(listed);

  // Starting again ends the running copy first.
  ASSERT_TRUE(control.ExcuteProcess("TikloLogMgr", {"30"}));
  pid_t second = control.LastStartedPid();
  EXPECT_NE(first, second);
  EXPECT_FALSE(Alive(first));

  control.KillProcess("TikloLogMgr", 0);
  EXPECT_FALSE(Alive(second));
}

TEST_F(ProcessControlTest, NeverEndsAProgramOfAnotherInstallation) {
  CProcessControl theirs(other.path());
  theirs.SetStartWait(0);
  ASSERT_TRUE(theirs.ExcuteProcess("TikloLogMgr", {"30"}));
  pid_t pid = theirs.LastStartedPid();
  CProcessList list;
  EXPECT_EQ(list.Terminate("TikloLogMgr", install.path()), 0);
  EXPECT_TRUE(Alive(pid));
  EXPECT_EQ(list.Terminate("TikloLogMgr", other.path()), 1);
  EXPECT_FALSE(Alive(pid));
}

TEST_F(ProcessControlTest, AMissingProgramFailsToStart) {
  CProcessControl control(install.path());
  EXPECT_FALSE(control.ExcuteProcess("TikloUpdate", {}));
  // Arguments are never read by a shell.
  control.SetStartWait(0);
  ASSERT_TRUE(control.ExcuteProcess("TikloLogMgr", {"1; touch pwned"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(install.file("pwned")));
  control.KillProcess("TikloLogMgr", 0);
}
