/*
 * Checks how the HTTPS server settings are built: defaults that aim every server at the local
 * simulator, the choice of payment and update base by environment mode, and loading from an INI
 * environment file where a missing or unparsable value keeps its default.
 */
#include "agent/server/https/ServerSettings.h"

#include <gtest/gtest.h>

#include "common/IniFile.h"
#include "common/testing/TempDir.h"

namespace tiklo::https {
namespace {

TEST(ServerSettings, DefaultsPointAtTheLocalSimulator) {
  ServerSettings s = DefaultServerSettings("/opt/tiklo");
  std::string sim = "https://127.0.0.1:" + std::to_string(kSimulatorDefaultPort);
  for (const auto* url : {&s.payServerReal, &s.payServerBeta, &s.payServerAlpha, &s.updateServerReal, &s.updateServerDev})
    EXPECT_EQ(*url, sim);
  EXPECT_EQ(s.caFile, "/opt/tiklo/SimCA/ca.pem");
  EXPECT_EQ(s.connectTimeoutMs, 10000);
  EXPECT_EQ(s.recvLogMask, 0x5A);
}

TEST(ServerSettings, EnvironmentModeSelectsTheBase) {
  ServerSettings s;
  s.payServerReal = "R";
  s.payServerBeta = "B";
  s.payServerAlpha = "A";
  s.updateServerReal = "UR";
  s.updateServerDev = "UD";
  struct Case {
    const char* mode;
    const char* pay;
    const char* update;
  };
  // Only "T" and "D" select the alpha payment base and the dev update base, and "B" selects beta
  // with the real update base. Anything else falls back to the real servers, including lowercase
  // "r" and "d", an empty mode and an unknown letter. The match is therefore case-sensitive.
  const Case cases[] = {{"T", "A", "UD"}, {"D", "A", "UD"}, {"B", "B", "UR"}, {"R", "R", "UR"},
                        {"r", "R", "UR"}, {"d", "R", "UR"}, {"", "R", "UR"},  {"X", "R", "UR"}};
  for (const auto& c : cases) {
    EXPECT_EQ(PaymentServerBase(s, c.mode), c.pay) << c.mode;
    EXPECT_EQ(UpdateInquiryBase(s, c.mode), c.update) << c.mode;
  }
}

TEST(ServerSettings, ReadFromTheEnvironmentFile) {
  test::TempDir dir;
  std::string env = dir.file("TIKLO_ENV.ini");
  ASSERT_TRUE(ini::WriteString(env, "SERVER", "PAY_SERVER_BETA", "https://beta.example"));
  ASSERT_TRUE(ini::WriteString(env, "SERVER", "SERVER_CA_FILE", "/etc/tiklo/ca.pem"));
  ASSERT_TRUE(ini::WriteString(env, "SERVER", "SERVER_CONNECT_TIMEOUT", "2500"));
  ASSERT_TRUE(ini::WriteString(env, "SERVER", "RECV_LOG_MASK", "0x33"));
  ServerSettings s = LoadServerSettings(env, dir.path());
  EXPECT_EQ(s.payServerBeta, "https://beta.example");
  // PAY_SERVER_REAL is absent from the file, so it keeps its default simulator URL; that default
  // puts kSimulatorDefaultPort at 32443.
  EXPECT_EQ(s.payServerReal, "https://127.0.0.1:32443");
  EXPECT_EQ(s.caFile, "/etc/tiklo/ca.pem");
  EXPECT_EQ(s.connectTimeoutMs, 2500);
  EXPECT_EQ(s.recvLogMask, 0x33);

  // Bad numbers fall back to the defaults; an empty CA file means system roots only.
  ASSERT_TRUE(ini::WriteString(env, "SERVER", "SERVER_CONNECT_TIMEOUT", "soon"));
  // 300 is refused as a mask where 0x33 was accepted. A refused value restores the default 0x5A,
  // not the 0x33 loaded a moment before; the same holds for the timeout, which returns to 10000
  // rather than 2500.
  ASSERT_TRUE(ini::WriteString(env, "SERVER", "RECV_LOG_MASK", "300"));
  ASSERT_TRUE(ini::WriteString(env, "SERVER", "SERVER_CA_FILE", ""));
  s = LoadServerSettings(env, dir.path());
  EXPECT_EQ(s.connectTimeoutMs, 10000);
  EXPECT_EQ(s.recvLogMask, 0x5A);
  EXPECT_EQ(s.caFile, "");
}

}  // namespace
}  // namespace tiklo::https
