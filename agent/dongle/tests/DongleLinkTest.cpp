// CDongleLink against the in-process fake of the control library.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "TestLog.h"
#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleLink.h"
#include "agent/dongle/DongleSettings.h"
#include "agent/dongle/testing/FakeNfcLibrary.h"
#include "common/IniFile.h"
#include "common/InstallLayout.h"

using namespace tiklo;
using namespace tiklo::dongle;
using namespace tiklo::dongle::testing;

namespace {
// Each test gets its own temporary folder, named by process id and test name, which holds the env
// file. Errors and waits are captured instead of being shown or slept.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dongle_link_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    env_ = (dir_ / kEnvFileName).string();
    link_.SetInstallFolder(dir_.string());
    link_.SetEnvFile(env_);
    link_.SetErrorReporter([this](const DongleError& e) { errors_.push_back(e); });
    link_.SetWaiter([this](int ms) { waits_.push_back(ms); });
    // The fake is made up front so tests can script it through fake_ before the link loads it.
    auto fake = std::make_unique<FakeNfcLibrary>();
    fake_ = fake.get();
    pending_ = std::move(fake);
    // The provider moves pending_ out, so only the first load gets the fake, and the link takes
    // ownership of it.
    link_.SetLibraryProvider([this](const std::string&, std::string*) { return std::move(pending_); });
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The file only has to exist; the library itself comes from the provider.
  void InstallLibraryFile() { std::ofstream(dir_ / kReaderLibraryFileName) << "x"; }
  void Ready() {
    InstallLibraryFile();
    ASSERT_TRUE(link_.CheckLibrary());
  }
  std::string Env(const char* key) { return ini::GetString(env_, "COMMON", key, ""); }

  std::filesystem::path dir_;
  std::string env_;
  CDongleLink link_;
  FakeNfcLibrary* fake_ = nullptr;
  std::unique_ptr<INfcLibrary> pending_;
  std::vector<DongleError> errors_;
  std::vector<int> waits_;
};

// Copies each delivered frame and counts link-lost notices.
struct Recorder : IDongleReceiver {
  std::vector<Bytes> frames;
  int lost = 0;
  void OnDongleData(const std::uint8_t* f, std::size_t n) override { frames.emplace_back(f, f + n); }
  void OnDongleLost() override { ++lost; }
};
}  // namespace

// Only CheckLibrary reports, with code 0003. The calls after it fail without adding errors.
TEST_F(LinkTest, MissingLibraryReportsAndEverythingFailsQuietly) {
  TestLog log;
  EXPECT_FALSE(link_.CheckLibrary());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, "0003");
  EXPECT_EQ(errors_[0].kind, "C");
  EXPECT_EQ(errors_[0].text, "대리점에 문의해 주세요. TikloNfcLib.dll 파일을 찾을 수 없습니다.");
  EXPECT_TRUE(log.Contains("==========(TikloNfcLib.dll) File Not Exist!!! ==========="));
  EXPECT_FALSE(link_.Connect(true));
  EXPECT_FALSE(link_.Disconnect());
  EXPECT_FALSE(link_.SendDongleCommand(MCU_RESET, nullptr, 0));
  Recorder r;
  EXPECT_FALSE(link_.SetReceiver(&r));
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(LinkTest, DebugCallOnlyOnRequest) {
  Ready();
  // EnableDebug passes mask 63 once; Ready alone makes no debug call.
  link_.EnableDebug();
  EXPECT_EQ(fake_->debugCalls, (std::vector<int>{63}));
}

TEST_F(LinkTest, RememberedPortFirstAndEitherConnectResultCounts) {
  Ready();
  ini::WriteString(env_, "COMMON", kKeyComPort, "/dev/ttyFAKE1");
  // A connect result of 2 counts as success, as 1 does in the other tests.
  fake_->connectResults["/dev/ttyFAKE1"] = 2;
  EXPECT_TRUE(link_.Connect(true));
  EXPECT_TRUE(link_.IsConnected());
  EXPECT_EQ(link_.PortName(), "/dev/ttyFAKE1");
  EXPECT_EQ(fake_->connectAttempts, (std::vector<std::string>{"/dev/ttyFAKE1"}));
  EXPECT_EQ(link_.LibraryVersion(), "FAKENFC_1.0");
  // A second Connect while connected succeeds without another attempt.
  EXPECT_TRUE(link_.Connect(true)) << "already connected";
  EXPECT_EQ(fake_->connectAttempts.size(), 1u);
  EXPECT_TRUE(link_.Disconnect());
  EXPECT_FALSE(link_.IsConnected());
}

// The remembered port has no scripted result, so it fails with 0. Discovery then passes the env
// port pattern to the library as candidates, tries the ports in list order and saves the first one
// that connects.
TEST_F(LinkTest, DeadRememberedPortLeadsToDiscoveryWhichRewritesIt) {
  Ready();
  ini::WriteString(env_, "COMMON", kKeyComPort, "/dev/ttyOLD");
  ini::WriteString(env_, "COMMON", kKeyPorts, "/dev/ttyX*");
  fake_->AddPort("/dev/ttyX0", "V1.50001");
  fake_->AddPort("/dev/ttyX1", "V2.1P001");
  fake_->connectResults["/dev/ttyX1"] = 1;
  EXPECT_TRUE(link_.Connect(true));
  EXPECT_EQ(fake_->candidates, "/dev/ttyX*");
  EXPECT_EQ(fake_->connectAttempts, (std::vector<std::string>{"/dev/ttyOLD", "/dev/ttyX0", "/dev/ttyX1"}));
  EXPECT_EQ(Env(kKeyComPort), "/dev/ttyX1");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(LinkTest, NothingConnectsGives1021AndClearsThePort) {
  Ready();
  fake_->AddPort("/dev/ttyX0");
  struct Case {
    int queryResult;
    bool show;
  };
  // Whether discovery itself succeeds or fails, the result is 1021, with show following the
  // argument, and no port name is kept.
  for (const Case c : {Case{1, true}, Case{0, false}}) {
    errors_.clear();
    fake_->queryResult = c.queryResult;
    EXPECT_FALSE(link_.Connect(c.show));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].code, "1021");
    EXPECT_EQ(errors_[0].show, c.show);
    EXPECT_EQ(errors_[0].text, "TIKLO 동글이 연결되어 있지 않습니다.\r\n동글에 꽂힌 USB선을 뽑고 다시 꽂아 주세요.");
    EXPECT_FALSE(link_.IsConnected());
    EXPECT_EQ(link_.PortName(), "");
  }
  // No port pattern was written to the env file, so the default is passed.
  EXPECT_EQ(fake_->candidates, DongleSettingDefault(kKeyPorts));
}

// The logged frame 02 00 02 D3 03 D2 is STX, length 2 (command and ETX), CARD_READ_START, ETX and
// LRC, where 00 ^ 02 ^ D3 ^ 03 = D2.
TEST_F(LinkTest, UnwritableCommandGives1003) {
  TestLog log;
  Ready();
  fake_->sendResult = 0;
  EXPECT_FALSE(link_.SendDongleCommand(CARD_READ_START, nullptr, 0, false));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, "1003");
  EXPECT_FALSE(errors_[0].show);
  EXPECT_TRUE(log.Contains("TikloNfc_SendComm 실패!! Cmd[CARD_READ_START]"));
  EXPECT_TRUE(log.Contains("[CARD_READ_START] 02 00 02 D3 03 D2 "));
}

TEST_F(LinkTest, FramesAreCheckedBeforeAnyPartIsKept) {
  TestLog log;
  Ready();
  Bytes good = AnswerFrame(CARD_READ_START, 0);
  EXPECT_EQ(link_.CheckFrame(good.size(), good.data()), kFrameValid);
  EXPECT_EQ(link_.ResponseCommand(), CARD_READ_START);
  Bytes bad = good;
  // Corrupting the LRC byte makes the computed D3 and the received 77 differ.
  bad.back() = 0x77;
  EXPECT_EQ(link_.CheckFrame(bad.size(), bad.data()), kFrameLrcError);
  EXPECT_TRUE(log.Contains("-----> LRC Check Fail !! .. checkLRC = D3, revLRC = 77"));
  const Bytes three{0x02, 0x00, 0x03};
  EXPECT_EQ(link_.CheckFrame(three.size(), three.data()), kFrameInvalid);
  EXPECT_TRUE(log.Contains("NFC 동글이 invalid data !!!"));
  EXPECT_EQ(link_.CheckFrame(0, nullptr), kFrameInvalid);
  // A detection frame is kept apart as well, so a later frame does not replace LastDetectionFrame.
  Bytes detect = DetectionFrame(0x20);
  EXPECT_EQ(link_.CheckFrame(detect.size(), detect.data()), kFrameValid);
  EXPECT_EQ(link_.CheckFrame(good.size(), good.data()), kFrameValid);
  EXPECT_EQ(link_.LastDetectionFrame().Raw(), detect) << "kept apart from the last frame";
}

TEST_F(LinkTest, IdentityKeptSerialPersistedShortAnswersRefused) {
  Ready();
  ReaderFrame version(VersionAnswer("SN12345678", "V2.1P001"));
  ASSERT_TRUE(link_.ReadIdentity(version));
  EXPECT_EQ(link_.SerialNumber(), "SN12345678");
  EXPECT_EQ(link_.FirmwareVersion(), "V2.1P001");
  // The serial is written to the env file as well as kept.
  EXPECT_EQ(Env(kKeySerial), "SN12345678");
  // A control byte in the serial would break the INI line.
  ASSERT_TRUE(link_.ReadIdentity(ReaderFrame(VersionAnswer("AB\nCD", "V1.50"))));
  EXPECT_EQ(link_.SerialNumber(), "AB?CD");
  EXPECT_EQ(link_.FirmwareVersion(), "V1.50");
  // A 17-byte payload is one byte short of the 18-byte serial and version fields, so it is refused
  // and the earlier serial stays.
  EXPECT_FALSE(link_.ReadIdentity(ReaderFrame(AnswerFrame(FW_VERSION, 0, Bytes(17, '1')))));
  EXPECT_EQ(link_.SerialNumber(), "AB?CD");

  Bytes rf(14, 0);
  rf[12] = 0x01;
  rf[13] = 0x02;
  // RF version bytes 12 and 13 form a big-endian number: 0x01, 0x02 gives 0x0102 = 258.
  ASSERT_TRUE(link_.ReadRfVersion(ReaderFrame(AnswerFrame(RF_VERSION, 0, rf))));
  EXPECT_EQ(link_.RfVersion(), "258");
  EXPECT_FALSE(link_.ReadRfVersion(ReaderFrame(AnswerFrame(RF_VERSION, 0, Bytes(13, 0)))));
}

// The card-kind byte is read only once the identity names a BLE reader ("V2.1P001"); before that
// it stays 0.
TEST_F(LinkTest, CardKindByteOnlyForBleReaders) {
  Ready();
  Bytes answer = ApduAnswer({}, 0x9000, BLE_COMMAND, '2');
  link_.CheckFrame(answer.size(), answer.data());
  EXPECT_EQ(link_.CardKindByte(), 0);
  link_.ReadIdentity(ReaderFrame(VersionAnswer("1", "V2.1P001")));
  link_.CheckFrame(answer.size(), answer.data());
  EXPECT_EQ(link_.CardKindByte(), '2');
}

TEST_F(LinkTest, FramesGoToTheReceiverRegisteredLastThroughThePoster) {
  Ready();
  std::vector<std::function<void()>> queue;
  // The poster queues tasks, so delivery waits until the test runs them.
  link_.SetPoster([&](std::function<void()> task) { queue.push_back(std::move(task)); });
  Recorder first, second;
  ASSERT_TRUE(link_.SetReceiver(&first));
  // The second SetReceiver replaces the first.
  ASSERT_TRUE(link_.SetReceiver(&second));
  fake_->Inject({1, 2, 3});
  EXPECT_TRUE(second.frames.empty()) << "nothing before the main loop runs the queued call";
  ASSERT_EQ(queue.size(), 1u);
  queue[0]();
  EXPECT_TRUE(first.frames.empty());
  EXPECT_EQ(second.frames, (std::vector<Bytes>{{1, 2, 3}}));
  ini::WriteString(env_, "COMMON", kKeyComPort, "/dev/p");
  fake_->connectResults["/dev/p"] = 1;
  ASSERT_TRUE(link_.Connect(false));
  fake_->InjectLost();
  // The link-lost notice is the second queued task. Running it tells the receiver and leaves the
  // link disconnected.
  queue[1]();
  EXPECT_EQ(second.lost, 1);
  EXPECT_FALSE(link_.IsConnected());
  // When the library refuses the receiver handle, SetReceiver fails.
  fake_->revHandleResult = 0;
  EXPECT_FALSE(link_.SetReceiver(&first));
}

// The frame is queued while the link exists, but the queued task runs after the link is destroyed
// and delivers nothing.
TEST_F(LinkTest, QueuedFrameAfterTheLinkIsGoneIsDropped) {
  std::vector<std::function<void()>> queue;
  Recorder r;
  {
    CDongleLink link;
    FakeNfcLibrary* fake = nullptr;
    link.SetInstallFolder(dir_.string());
    link.SetEnvFile(env_);
    link.SetLibraryProvider([&](const std::string&, std::string*) {
      auto f = std::make_unique<FakeNfcLibrary>();
      fake = f.get();
      return f;
    });
    InstallLibraryFile();
    ASSERT_TRUE(link.CheckLibrary());
    link.SetPoster([&](std::function<void()> task) { queue.push_back(std::move(task)); });
    link.SetReceiver(&r);
    fake->Inject({9});
  }
  ASSERT_EQ(queue.size(), 1u);
  queue[0]();
  EXPECT_TRUE(r.frames.empty());
}

// An empty, zero or non-numeric request value falls back to 115200.
TEST(BaudRate, RequestValueOrDefault) {
  EXPECT_EQ(BaudRateFrom(""), 115200);
  EXPECT_EQ(BaudRateFrom("0"), 115200);
  EXPECT_EQ(BaudRateFrom("abc"), 115200);
  EXPECT_EQ(BaudRateFrom("9600"), 9600);
}
