/*
 * Tests the process lookups. findProcessByName matches executable names without regard to case,
 * including names in code page 949, and skips the calling process. processNameById returns the
 * name of a live pid, or nothing. NamedChild gives the tests a known target by copying /bin/sleep
 * under a chosen name into a temp directory and spawning it.
 */
#include "process_query.h"

#include "cp949.h"
#include "test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

// posix_spawn takes the environment explicitly; environ passes the test's own.
extern char** environ;

namespace moravkit {
namespace {

// A copy of sleep under a name of our own, running while the test looks for it.
class NamedChild {
 public:
  // owner_all makes the copy executable. If spawning fails, pid_ is 0, which the tests reject with
  // ASSERT_GT and the destructor skips.
  NamedChild(const test::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    std::filesystem::copy_file("/bin/sleep", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  // Kills and reaps the child, so neither a zombie nor a 30-second sleeper outlives the test.
  ~NamedChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

TEST(ProcessQuery, FindsAProcessByNameIgnoringCase) {
  test::TempDir dir;
  NamedChild child(dir, "MkProbeSleeper");
  ASSERT_GT(child.pid(), 0);
  for (const char* name : {"MkProbeSleeper", "mkprobesleeper", "MKPROBESLEEPER"})
    EXPECT_EQ(findProcessByName(name), child.pid()) << name;
  // A name one character short of the real one must not match.
  EXPECT_EQ(findProcessByName("MkProbeSleepe"), 0);
  EXPECT_EQ(findProcessByName("NoSuchProgramAnywhere"), 0);
}

TEST(ProcessQuery, HangulNamesArriveInCodePage949) {
  test::TempDir dir;
  const std::string utf8Name = "똠뷁Probe";  // extension syllables
  NamedChild child(dir, utf8Name);
  ASSERT_GT(child.pid(), 0);
  // The lookup gets the converted bytes. The ASCII part still matches in another case, as the
  // upper-case query shows.
  const auto cp949 = utf8ToCp949(utf8Name);
  ASSERT_TRUE(cp949.has_value());
  EXPECT_EQ(findProcessByName(*cp949), child.pid());
  EXPECT_EQ(findProcessByName(utf8ToCp949("똠뷁PROBE").value()), child.pid());
  EXPECT_EQ(processNameById(child.pid()), cp949);
}

TEST(ProcessQuery, OwnProcessIsSkipped) {
  // Looks for this test binary's own name. Whatever is found must not be this pid.
  const auto self = executableName(::getpid());
  ASSERT_TRUE(self.has_value());
  const int found = findProcessByName(*self);
  EXPECT_NE(found, ::getpid());
}

TEST(ProcessQuery, NameById) {
  test::TempDir dir;
  NamedChild child(dir, "MkNameProbe");
  ASSERT_GT(child.pid(), 0);
  EXPECT_EQ(processNameById(child.pid()), "MkNameProbe");
  // Pid 0, a negative pid and a very large pid all give no name.
  EXPECT_FALSE(processNameById(0).has_value());
  EXPECT_FALSE(processNameById(-5).has_value());
  EXPECT_FALSE(processNameById(0x7FFFFFF0).has_value());
}

TEST(ProcessQuery, NameComparison) {
  // Case is ignored for ASCII letters, even next to Hangul. Different syllables stay different,
  // and dropping the last character breaks the match.
  EXPECT_TRUE(sameExecutableName("Tiklo.EXE", "tiklo.exe"));
  EXPECT_FALSE(sameExecutableName("tiklo.exe", "tiklo.ex"));
  EXPECT_TRUE(sameExecutableName("똠A", "똠a"));
  EXPECT_FALSE(sameExecutableName("똠", "뷁"));
}

}  // namespace
}  // namespace moravkit
