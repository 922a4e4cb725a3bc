/*
 * Google Test cases for result code display and lookup, the error reporting routine, result
 * scrambling and settings loading. The ErrorRoutine fixture installs recording fakes for the
 * popup, the sound and the UI target, and resets the last error and payment values in SetUp.
 * TearDown removes the fakes and writes a non-kiosk environment, so later tests do not inherit
 * kiosk mode. SetKiosk writes KIOSK_POS into a temporary environment file and reloads the
 * environment, so it must run before the TikloErrMsg call it is meant to affect.
 */
#include <gtest/gtest.h>

#include <set>

#include "agent/gateway/ErrorReporter.h"
#include "agent/gateway/GatewaySettings.h"
#include "agent/gateway/PaymentValues.h"
#include "agent/gateway/ResultCodes.h"
#include "agent/gateway/ResultScramble.h"
#include "common/Environment.h"
#include "common/IniFile.h"
#include "common/SimpleLog.h"
#include "common/testing/TempDir.h"

namespace tiklo::gateway {
namespace {

// The kind comes first, then the code left-padded with '0' to four digits: "1" gives "C0001" and
// empty gives "C0000", while a longer code such as "12345" is kept whole.
TEST(DisplayCode, PadsWithZerosNotBlanks) {
  const struct {
    const char* kind;
    const char* code;
    const char* out;
  } cases[] = {{"C", "501", "C0501"}, {"C", "1025", "C1025"}, {"S", "2003", "S2003"},
               {"C", "1", "C0001"},   {"S", "12345", "S12345"}, {"C", "", "C0000"}};
  for (const auto& c : cases) EXPECT_EQ(DisplayCode(c.kind, c.code), c.out);
}

TEST(CodeTable, HoldsEveryCodeOnceWithItsMessage) {
  std::set<std::string> shown;
  for (const auto& row : kResultCodes) {
    // replyOnly rows are skipped, so the uniqueness and four-character checks cover only the
    // displayable codes.
    if (row.replyOnly) continue;
    EXPECT_TRUE(shown.insert(row.code).second) << row.code;
    EXPECT_EQ(std::string(row.code).size(), 4u) << row.code;
  }
  EXPECT_EQ(ResultMessage("C0002"), "TIKLO 인증서 로드실패! POS대리점에 문의하여 TIKLO를 재설치  하세요");
  EXPECT_EQ(ResultMessage("C0504"), "TIKLO 결제가 종료되었습니다. (망취소요청)");
  EXPECT_EQ(ResultMessage("C0505"), "망취소를 요청할 수 없는 상태입니다.");
  // An unknown code gives an empty message.
  EXPECT_EQ(ResultMessage("C9999"), "");
  // "0" has one character, so it passes the four-character check above only as a replyOnly row.
  ASSERT_NE(FindResultCode("0"), nullptr);
  EXPECT_TRUE(FindResultCode("C0010")->replyOnly);
}

struct RecordingPopup : IErrorPopup {
  std::vector<ErrorPopupContent> shown;
  void ShowModal(const ErrorPopupContent& c) override { shown.push_back(c); }
};
struct RecordingSound : IKioskSound {
  std::vector<std::string> played;
  void PlayAsync(const std::string& folder, const std::string& file) override { played.push_back(folder + "/" + file); }
};
struct RecordingTarget : IUiEventTarget {
  std::vector<int> events;
  void OnUiEvent(int type) override { events.push_back(type); }
};

class ErrorRoutine : public ::testing::Test {
 protected:
  void SetKiosk(bool kiosk) {
    std::string env = dir_.file("TIKLO_ENV.ini");
    ini::WriteString(env, "COMMON", "KIOSK_POS", kiosk ? "Y" : "N");
    Env().SetConfigFile(env);
    Env().LoadEnvironment(false, Log());
  }
  void SetUp() override {
    SetDefaultErrorPopup(&popup_);
    SetKioskSound(&sound_);
    ClearLastError();
    Payment() = PaymentValues();
  }
  void TearDown() override {
    SetDefaultErrorPopup(nullptr);
    SetKioskSound(nullptr);
    SetKiosk(false);
    Payment() = PaymentValues();
  }
  tiklo::test::TempDir dir_;
  RecordingPopup popup_;
  RecordingSound sound_;
  RecordingTarget target_;
};

TEST_F(ErrorRoutine, ShowsKeepsAndReturnsByTheFlags) {
  SetKiosk(false);
  // By the cases in this file, the first flag shows the popup and the third keeps the code as
  // LastError; the second flag is false in every case.
  EXPECT_EQ(TikloErrMsg({nullptr, "S", "2003", "서버", true, false, true, &target_}), 0);
  ASSERT_EQ(popup_.shown.size(), 1u);
  EXPECT_EQ(PopupText(popup_.shown[0]), "[S2003]서버");
  EXPECT_EQ(LastError().code, "S2003");
  EXPECT_TRUE(target_.events.empty());  // only a kiosk notifies the screen
  EXPECT_TRUE(sound_.played.empty());

  // ErrEndPopYN "N" callers pass show 0: no popup, the code still kept.
  EXPECT_EQ(TikloErrMsg({nullptr, "C", "1025", "네트워크", false, false, true, nullptr}), 0);
  EXPECT_EQ(popup_.shown.size(), 1u);
  EXPECT_EQ(LastError().code, "C1025");
  EXPECT_EQ(TikloErrMsg({nullptr, "C", "1024", "x", false, false, false, nullptr}), 0);
  // A call whose keep flag is false leaves the earlier LastError untouched.
  EXPECT_EQ(LastError().code, "C1025");  // not kept
}

TEST_F(ErrorRoutine, KioskPlaysTheSoundAndNotifiesTheScreen) {
  SetKiosk(true);
  Payment().TouchMode = "HIDE";
  // In kiosk mode the popup carries the padded code and a fixed third line, the error sound plays
  // once from the KIOSK folder, and the target gets one dismissal event.
  EXPECT_EQ(TikloErrMsg({nullptr, "C", "501", "종료", true, false, false, &target_}), 0);
  ASSERT_EQ(popup_.shown.size(), 1u);
  EXPECT_EQ(popup_.shown[0].code, "C0501");
  EXPECT_EQ(popup_.shown[0].thirdLine, "고객센터로 문의하세요.");
  EXPECT_EQ(sound_.played, std::vector<std::string>{"KIOSK/poperr.WAV"});
  EXPECT_EQ(target_.events, std::vector<int>{kUiEventPopupDismissed});
}

TEST_F(ErrorRoutine, KioskForcedEndKeepsTheErrorWithoutPopup) {
  SetKiosk(true);
  Payment().ErrForceEndYn = "Y";
  // With ErrForceEndYn "Y" in kiosk mode the routine returns 1 and shows no popup despite the show
  // flag, yet code and message are kept although the keep flag is false.
  EXPECT_EQ(TikloErrMsg({nullptr, "C", "1001", "동글", true, false, false, &target_}), 1);
  EXPECT_TRUE(popup_.shown.empty());
  EXPECT_EQ(LastError().code, "C1001");
  EXPECT_EQ(LastError().message, "동글");
}

TEST(Scramble, RoundTripsAndIsFoundInLogLines) {
  std::string json = "{\n   \"ResMsg\" : \"정상처리 똠\"\n}\n";
  // 0x5A is only the key used here; the scrambled text no longer contains the plain field name,
  // the same key restores it exactly, and another key does not.
  std::string scrambled = ScrambleResult(json, 0x5A);
  EXPECT_EQ(scrambled.find("ResMsg"), std::string::npos);
  EXPECT_EQ(UnscrambleResult(scrambled, 0x5A), json);
  EXPECT_NE(UnscrambleResult(scrambled, 0x11), json);
  // The scrambled text is found inside a log line's brackets or between blanks and a CRLF; nullopt
  // when none is present.
  EXPECT_EQ(FindScrambledText("[12:00:00.000][INFO ] [ProcessPaymentComplete] Enc Data[" + scrambled + "]"),
            scrambled);
  EXPECT_EQ(FindScrambledText("  " + scrambled + "\r\n"), scrambled);
  EXPECT_FALSE(FindScrambledText("no data here").has_value());
  // Text that cannot be unscrambled gives nullopt rather than partial output.
  EXPECT_FALSE(UnscrambleResult("!!!", 0x5A).has_value());
}

TEST(Settings, DefaultsAndValuesFromTheEnvironmentFile) {
  tiklo::test::TempDir dir;
  std::string env = dir.file("TIKLO_ENV.ini");
  // The file is not written yet, so every value is a default, with the install root joined into
  // the certificate and pass phrase paths.
  GatewaySettings d = LoadGatewaySettings(env, "/opt/tiklo");
  EXPECT_EQ(d.bindAddress, "127.0.0.1");
  EXPECT_EQ(d.minTls, TlsFloor::Tls12);
  EXPECT_EQ(d.certFile, "/opt/tiklo/Cert/tiklo-cert.pem");
  EXPECT_EQ(d.passPhraseFile, "/opt/tiklo/Cert/tiklo-pass.txt");
  EXPECT_EQ(d.resultLogMask, 0x5A);
  for (const auto& row : kGatewaySettings) EXPECT_NE(std::string(row.defaultValue), "") << row.key;

  ini::WriteString(env, kSettingsSection, "BIND_ADDRESS", "0.0.0.0");
  ini::WriteString(env, kSettingsSection, "MIN_TLS_VERSION", "1.0");
  ini::WriteString(env, kSettingsSection, "KEY_FILE", "/etc/tiklo/key.pem");
  ini::WriteString(env, kSettingsSection, "RESULT_LOG_MASK", "0x3C");
  // A non-numeric value falls back to the default 5000 and is reported as "KEY=value", while the
  // valid entries still apply.
  ini::WriteString(env, kSettingsSection, "REQUEST_TIMEOUT_MS", "abc");
  std::vector<std::string> problems;
  GatewaySettings s = LoadGatewaySettings(env, "/opt/tiklo", &problems);
  EXPECT_EQ(s.bindAddress, "0.0.0.0");
  EXPECT_EQ(s.minTls, TlsFloor::Tls10);
  EXPECT_EQ(s.keyFile, "/etc/tiklo/key.pem");
  EXPECT_EQ(s.resultLogMask, 0x3C);
  EXPECT_EQ(s.requestTimeoutMs, 5000);
  EXPECT_EQ(problems, std::vector<std::string>{"REQUEST_TIMEOUT_MS=abc"});

  std::uint8_t b = 0;
  // ParseByte takes decimal 0 to 255; "256", a negative value and empty text are rejected.
  EXPECT_TRUE(ParseByte("90", &b));
  EXPECT_EQ(b, 90);
  EXPECT_FALSE(ParseByte("256", &b));
  EXPECT_FALSE(ParseByte("-1", &b));
  EXPECT_FALSE(ParseByte("", &b));
}

}  // namespace
}  // namespace tiklo::gateway
