/*
 * Checks how a ';'-separated candidate list is split into items and expanded into existing device
 * paths.
 */
#include "PortCandidates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tiklo::nfclib;

TEST(PortCandidates, SplitsTrimsAndSkipsEmptyItems) {
  EXPECT_EQ(SplitCandidates(" /dev/a ; ;/dev/b*;"), (std::vector<std::string>{"/dev/a", "/dev/b*"}));
  EXPECT_TRUE(SplitCandidates("").empty());
}

TEST(PortCandidates, ExpandsPatternsInListOrderEachPathOnce) {
  char tmpl[] = "/tmp/nfccand_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::filesystem::path dir = tmpl;
  for (const char* name : {"ttyB1", "ttyA2", "ttyA1"}) std::ofstream(dir / name) << "";
  std::string d = dir.string();
  // ttyB1 comes first as listed, and the ttyA* matches come sorted although they were created in
  // the other order. ttyB* adds nothing new, and the plain path that does not exist is dropped.
  auto got = ExpandCandidates(d + "/ttyB1;" + d + "/ttyA*;" + d + "/ttyB*;" + d + "/missing");
  EXPECT_EQ(got, (std::vector<std::string>{d + "/ttyB1", d + "/ttyA1", d + "/ttyA2"}));
  std::filesystem::remove_all(dir);
}
