// The reader side of a card screen and the card dialogues, against the
// in-process fake: which frames go out for which answers, and which events
// reach the process manager.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "TestLog.h"
#include "agent/dongle/AppTokenDialogue.h"
#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleLink.h"
#include "agent/dongle/OrvilBlocks.h"
#include "agent/dongle/ReaderAnswerHandler.h"
#include "agent/dongle/testing/FakeNfcLibrary.h"
#include "common/Codec.h"
#include "common/InstallLayout.h"

using namespace tiklo;
using namespace tiklo::dongle;
using namespace tiklo::dongle::testing;

namespace {
// The listener records every callback in order, so a case can compare the whole list of events it
// caused.
struct Events : IReaderListener {
  int modeStartFailed = 0;
  std::vector<bool> readStartFailed;
  std::vector<CardKind> detected;
  int pollingStopped = 0;
  std::vector<Bytes> answers;
  std::vector<int> events;
  void OnCardModeStartFailed() override { ++modeStartFailed; }
  void OnCardReadStartFailed(bool trouble) override { readStartFailed.push_back(trouble); }
  void OnCardDetected(CardKind kind) override { detected.push_back(kind); }
  void OnPollingStopped() override { ++pollingStopped; }
  void OnReaderAnswer(const ReaderFrame& f) override { answers.push_back(f.Raw()); }
  void OnReaderEvent(int code) override { events.push_back(code); }
};

Bytes FromHex(const std::string& hex) {
  auto s = HexDecode(hex);
  return Bytes(s->begin(), s->end());
}

// Each test gets its own temporary folder, named after the process id and the test name. The link
// loads FakeNfcLibrary through the provider, and a waiter records the requested delays instead of
// sleeping.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dongle_flow_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // A one-byte placeholder under the library file name lets the link find a library file. The
    // fake object comes from the provider, not from this file.
    std::ofstream(dir_ / kReaderLibraryFileName) << "x";
    link_.SetInstallFolder(dir_.string());
    link_.SetEnvFile((dir_ / kEnvFileName).string());
    link_.SetWaiter([this](int ms) { waits_.push_back(ms); });
    link_.SetLibraryProvider([this](const std::string&, std::string*) {
      auto f = std::make_unique<FakeNfcLibrary>();
      // fake_ is a non-owning pointer. The unique_ptr is handed to the link, which keeps the fake
      // alive for as long as the link holds it.
      fake_ = f.get();
      return f;
    });
    // CheckLibrary runs the provider, so fake_ is set from here on. The tests that use fake_
    // without calling Start rely on this.
    ASSERT_TRUE(link_.CheckLibrary());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Handler started and the version answered.
  void StartWith(const std::string& version) {
    // Start sends FW_VERSION, and the injected version answer then drives the handler's next step.
    ASSERT_TRUE(handler_.Start());
    fake_->Inject(VersionAnswer("SN00000001", version));
  }
  // Only the command byte of each frame the fake received is returned, which lets the cases list
  // commands instead of whole frames.
  std::vector<std::uint8_t> Sent() const { return fake_->SentCommands(); }
  void ClearSent() { fake_->sent.clear(); }

  std::filesystem::path dir_;
  CDongleLink link_;
  FakeNfcLibrary* fake_ = nullptr;
  std::vector<int> waits_;
  Events events_;
  // handler_ is declared after link_ and events_, so both already exist when the handler is
  // constructed with references to them.
  CReaderAnswerHandler handler_{link_, events_};
};
using Cmds = std::vector<std::uint8_t>;
}  // namespace

// The version string decides what comes after FW_VERSION. "V2.0P001" goes straight to
// CARD_READ_START after a 50 ms wait. "1.2.0003" first sends MCU_RESET and waits another 500 ms.
TEST_F(FlowTest, StartAsksForTheVersionThenStartsPollingByFamily) {
  struct Case {
    const char* version;
    Cmds afterVersion;
    std::vector<int> waits;
  };
  const Case cases[] = {
      {"V2.0P001", {FW_VERSION, CARD_READ_START}, {50}},
      {"1.2.0003", {FW_VERSION, MCU_RESET, CARD_READ_START}, {50, 500}},
  };
  for (const auto& c : cases) {
    ClearSent();
    waits_.clear();
    StartWith(c.version);
    EXPECT_EQ(Sent(), c.afterVersion) << c.version;
    EXPECT_EQ(waits_, c.waits) << c.version;
    EXPECT_EQ(link_.FirmwareVersion(), c.version);
  }
}

TEST_F(FlowTest, PollingStartShowsTheAmountOnceAndTurnsOnBle) {
  // A payment of "1500" makes the first successful CARD_READ_START answer send a 77-byte
  // SIGN_IMAGE_COMMAND frame carrying the amount.
  handler_.SetPayment(true, "1500");
  StartWith("V1.0S001");
  ClearSent();
  fake_->Inject(AnswerFrame(CARD_READ_START, 0));
  ASSERT_EQ(Sent(), (Cmds{SIGN_IMAGE_COMMAND}));
  EXPECT_EQ(fake_->sent[0].size(), 77u);
  EXPECT_TRUE(link_.DisplayShowsText());
  fake_->Inject(AnswerFrame(CARD_READ_START, 0));
  EXPECT_EQ(Sent().size(), 1u) << "the amount is shown only the first time";

  ClearSent();
  // The stop answer sends SIGN_IMAGE_COMMAND with no data, 0x00^0x02^0xE6^0x03 = 0xE7, which
  // clears the display, and reports that polling stopped.
  fake_->Inject(AnswerFrame(CARD_READ_STOP, 0));
  EXPECT_EQ(Sent(), (Cmds{SIGN_IMAGE_COMMAND}));
  EXPECT_EQ(fake_->sent[0], (Bytes{0x02, 0x00, 0x02, 0xE6, 0x03, 0xE7})) << "display cleared";
  EXPECT_EQ(events_.pollingStopped, 1);

  // A BLE reader: confirm mode after start, mode stop after stop.
  CReaderAnswerHandler ble(link_, events_);
  ASSERT_TRUE(ble.Start());
  fake_->Inject(VersionAnswer("SN2", "V2.1P001"));
  ClearSent();
  fake_->Inject(AnswerFrame(CARD_READ_START, 0));
  ASSERT_EQ(fake_->sent.size(), 1u);
  EXPECT_EQ(fake_->sent[0], (Bytes{0x02, 0x00, 0x03, 0xEE, 0x04, 0x03, 0xEA}));
  ClearSent();
  fake_->Inject(AnswerFrame(CARD_READ_STOP, 0));
  ASSERT_EQ(fake_->sent.size(), 1u);
  EXPECT_EQ(fake_->sent[0], (Bytes{0x02, 0x00, 0x03, 0xEE, 0x07, 0x03, 0xE9}));
}

TEST_F(FlowTest, CardModeStartFailureIsReported) {
  ASSERT_TRUE(handler_.Start());
  // sendResult is set to 0 after Start, so FW_VERSION goes out normally. The CARD_READ_START send
  // triggered by the version answer then fails and is reported as a failed mode start.
  fake_->sendResult = 0;
  fake_->Inject(VersionAnswer("SN", "V2.0P001"));
  EXPECT_EQ(events_.modeStartFailed, 1);
}

TEST_F(FlowTest, DetectionBeepsAndClassifies) {
  StartWith("V1.6P001");
  ClearSent();
  // The detection frame yields three BEEP_LED_COMMAND frames and classifies the card as CARD_DUAL.
  // The handler also keeps CARD_DUAL as its current kind.
  fake_->Inject(DetectionFrame(0x28));
  EXPECT_EQ(Sent(), (Cmds{BEEP_LED_COMMAND, BEEP_LED_COMMAND, BEEP_LED_COMMAND}));
  EXPECT_EQ(events_.detected, (std::vector<CardKind>{CARD_DUAL}));
  EXPECT_EQ(handler_.Kind(), CARD_DUAL);
}

// Each case sets the handler's card kind and dual-step flag, injects one frame, and then checks
// four things: the event codes, any failure beep, the read-start reports and, where a text is
// given, the log.
TEST_F(FlowTest, FailureOutcomes) {
  struct Case {
    const char* name;
    Bytes frame;
    bool cardKnown;
    bool dualApduFailed;
    std::vector<int> events;
    bool beepFailure;
    std::vector<bool> readStart;
    const char* log;
  };
  Bytes badLrc = AnswerFrame(APDU_COMMAND, 0);
  badLrc.back() ^= 1;
  const Case cases[] = {
      {"invalid frame", {0x02, 0x00, 0x09, 0xD5}, true, false, {306}, false, {}, ""},
      {"LRC error", badLrc, true, false, {308}, false, {}, ""},
      {"second card in the field", DetectionFrame(0x20, 0, 0, {}, '0'), false, false, {328}, true, {},
       "=======카드 중복 태그======="},
      {"BLE during ORVIL", AnswerFrame(ORVIL_FIRST_BLOCK, '2'), true, false, {331}, false, {},
       "=======ORVIL 도중 BLE 감지======="},
      {"sign image failed", AnswerFrame(SIGN_IMAGE_COMMAND, 1), true, false, {}, false, {},
       "=======사인패드 이미지 오류!!======="},
      {"beep failed", AnswerFrame(BEEP_LED_COMMAND, 1), true, false, {}, false, {}, "======= BEEP & LED 오류!!======="},
      {"BLE command failed", AnswerFrame(BLE_COMMAND, 1), true, false, {}, false, {}, "=======BLE CMD ERROR!!======="},
      {"card read start, reader trouble", AnswerFrame(CARD_READ_START, ' '), false, false, {}, false, {true},
       "=======카드 CARD_READ_START Error======="},
      {"card read start, other", AnswerFrame(CARD_READ_START, 0x05), false, false, {}, false, {false}, ""},
      {"card read start, trouble '!'", AnswerFrame(CARD_READ_START, '!'), false, false, {}, false, {true}, ""},
      {"ORVIL block failed", AnswerFrame(ORVIL_SECOND_BLOCK, 1), true, false, {316}, true, {},
       "=======카드 태그 에러======="},
      {"APDU failed, card known", AnswerFrame(APDU_COMMAND, 1), true, false, {306}, true, {}, ""},
      {"APDU failed before any card", AnswerFrame(APDU_COMMAND, 1), false, false, {306}, false, {}, ""},
      {"APDU step of a dual card failed", AnswerFrame(APDU_COMMAND, 1), true, true, {306}, false, {}, ""},
  };
  StartWith("V2.0P001");
  for (const auto& c : cases) {
    TestLog log;
    // events_ is reset by assignment and not replaced by a new object, because handler_ holds a
    // reference to this same object.
    events_ = {};
    ClearSent();
    // CARD_DUAL stands in for any known card. Whether a card is known decides if a failed APDU or
    // ORVIL block is answered with the failure beep.
    handler_.SetKind(c.cardKnown ? CARD_DUAL : CARD_NONE);
    handler_.SetDualApduStepFailed(c.dualApduFailed);
    fake_->Inject(c.frame);
    EXPECT_EQ(events_.events, c.events) << c.name;
    Cmds beeps = c.beepFailure ? Cmds{BEEP_LED_COMMAND, BEEP_LED_COMMAND, BEEP_LED_COMMAND} : Cmds{};
    EXPECT_EQ(Sent(), beeps) << c.name;
    // In the failure pattern, data byte 4 is 0x01 and byte 6 is 0x02. The failure beep seen in the
    // integration test has the same bytes.
    if (c.beepFailure && !fake_->sent.empty()) {
      EXPECT_EQ(fake_->sent[0][4], 0x01) << c.name;
      EXPECT_EQ(fake_->sent[0][6], 0x02) << "failure pattern: " << c.name;
    }
    EXPECT_EQ(events_.readStartFailed, c.readStart) << c.name;
    if (*c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << c.name;
    }
  }
}

namespace {
// A phone running the app, answering each APDU step.
struct FakePhone {
  std::vector<Bytes> apdus;
  bool ppseHasAid = true;
  // Answers are injected from inside the fake's send hook, so each reply arrives before the send
  // that triggered it returns. An APDU_COMMAND_END frame is acknowledged with status 0.
  void Answer(FakeNfcLibrary& lib, const Bytes& frame) {
    if (frame.size() < 4) return;
    if (frame[3] == APDU_COMMAND_END) {
      lib.Inject(AnswerFrame(APDU_COMMAND_END, 0));
      return;
    }
    if (frame[3] != APDU_COMMAND) return;
    // The APDU starts after the four header bytes and the two bytes that follow the command, and
    // it stops before ETX and LRC.
    Bytes apdu(frame.begin() + 6, frame.end() - 2);
    apdus.push_back(apdu);
    Bytes data;
    // The instruction byte picks the reply. For A4 (SELECT), a data byte of 0x32, the start of the
    // PPSE name given to Begin, gets the PPSE answer. A8 gets processing options, B2 gets the
    // record, and anything else gets an empty data field.
    if (apdu[1] == 0xA4 && apdu[5] == 0x32)  // PPSE
      data = FromHex(ppseHasAid ? "6F1E840E325041592E5359532E4444463031A50CBF0C0961074F05D410000001"
                                : "6F10840E325041592E5359532E4444463031");
    else if (apdu[1] == 0xA4)
      data = FromHex("6F07840544410000019000");
    else if (apdu[1] == 0xA8)
      data = FromHex("77069402080101009000");
    else if (apdu[1] == 0xB2)
      data = FromHex("70115707" "1234D2512F0000" "C106" "757569642D31");
    lib.Inject(ApduAnswer(data));
  }
};
}  // namespace

// Because the fake phone answers inside each send, the whole dialogue finishes within Begin. The
// Bridge passes each APDU answer to ApduAnswerStep, and APDU_COMMAND_END to OnDialogueEnd.
TEST_F(FlowTest, AppTokenDialogueRunsToItsEnd) {
  TestLog log;
  StartWith("V2.0P001");
  FakePhone phone;
  CAppTokenDialogue dialogue(link_);
  std::vector<CAppTokenDialogue::Result> results;
  struct Bridge : IReaderListener {
    CAppTokenDialogue* d;
    std::vector<CAppTokenDialogue::Result>* r;
    int ended = 0;
    void OnCardModeStartFailed() override {}
    void OnCardReadStartFailed(bool) override {}
    void OnCardDetected(CardKind) override {}
    void OnPollingStopped() override {}
    void OnReaderEvent(int) override {}
    void OnReaderAnswer(const ReaderFrame& f) override {
      if (f.Command() == APDU_COMMAND) r->push_back(d->ApduAnswerStep(f));
      if (f.Command() == APDU_COMMAND_END) {
        d->OnDialogueEnd();
        ++ended;
      }
    }
  } bridge;
  bridge.d = &dialogue;
  bridge.r = &results;
  CReaderAnswerHandler handler(link_, bridge);
  ASSERT_TRUE(handler.Start());
  fake_->onSend = [&](const Bytes& f) { phone.Answer(*fake_, f); };

  EXPECT_EQ(dialogue.Begin("325041592E5359532E4444463031", "D4100000FF"), CAppTokenDialogue::Result::Sent);
  EXPECT_EQ(bridge.ended, 1);
  EXPECT_EQ(dialogue.Step(), NONE_CMD);
  // The token comes from tag 57 of the record, "1234D2512F0000": the D separator becomes '=' and
  // the F pad is dropped. The uuid comes from the C1 entry.
  EXPECT_EQ(dialogue.Token(), "1234=25120000");
  EXPECT_EQ(dialogue.Uuid(), "uuid-1");
  ASSERT_EQ(phone.apdus.size(), 4u);
  // The second SELECT uses the AID D410000001 from the 4F entry of the PPSE answer, not the
  // D4100000FF passed to Begin.
  EXPECT_EQ(phone.apdus[1], FromHex("00A4040005D41000000100")) << "the AID of the PPSE answer";
  EXPECT_EQ(phone.apdus[2], FromHex("80A8000002830000"));
  EXPECT_EQ(phone.apdus[3], FromHex("00B2010C00"));
  EXPECT_EQ(results, (std::vector<CAppTokenDialogue::Result>(4, CAppTokenDialogue::Result::Sent)));
  EXPECT_TRUE(log.Contains("[APDU_Command] [SELECT_PPSE]"));
  EXPECT_TRUE(log.Contains("[APDU_Command] [APDU_LAST]"));
  EXPECT_TRUE(log.Contains("Key[4F] value[D410000001]"));
  // Neither the raw record nor the formatted token may appear in the log, because APDU answers are
  // masked in the frame dumps.
  EXPECT_FALSE(log.Contains("1234D2512F")) << "the token never reaches the log";
  EXPECT_FALSE(log.Contains("1234=2512"));

  // Without a common AID the dialogue starts with the service's own AID.
  phone.apdus.clear();
  // With an empty first argument, the PPSE SELECT is skipped and the dialogue opens with a SELECT
  // of the second argument, so only three APDUs reach the phone.
  EXPECT_EQ(dialogue.Begin("", "D4100000FF"), CAppTokenDialogue::Result::Sent);
  ASSERT_EQ(phone.apdus.size(), 3u);
  EXPECT_EQ(phone.apdus[0], FromHex("00A4040005D4100000FF00"));

  // A PPSE answer without an AID cannot go on.
  phone.ppseHasAid = false;
  results.clear();
  dialogue.Begin("325041592E5359532E4444463031", "");
  // When the PPSE answer has no 4F entry, its step returns Unusable and no further APDU goes out,
  // so only one result is recorded.
  EXPECT_EQ(results, (std::vector<CAppTokenDialogue::Result>{CAppTokenDialogue::Result::Unusable}));
}

// Start is never called and sendResult is 0, so the very first send fails. The fake still records
// the attempted frame, followed by an MCU_RESET.
TEST_F(FlowTest, FailedApduSendResetsTheReader) {
  TestLog log;
  CAppTokenDialogue dialogue(link_);
  fake_->sendResult = 0;
  EXPECT_EQ(dialogue.Begin("", "D410"), CAppTokenDialogue::Result::SendFailed);
  EXPECT_EQ(Sent(), (Cmds{APDU_COMMAND, MCU_RESET}));
  EXPECT_EQ(dialogue.Step(), NONE_CMD);
  EXPECT_TRUE(log.Contains("<SELECT_TIKLO_AID> APDU  명령 실패"));
  ClearSent();
  // A failed APDU_LAST step sends APDU_COMMAND_END followed by a reset, and it leaves a log line
  // naming the step.
  EXPECT_FALSE(dialogue.SendApduStep(APDU_LAST, ""));
  EXPECT_EQ(Sent(), (Cmds{APDU_COMMAND_END, MCU_RESET}));
  EXPECT_TRUE(log.Contains("<APDU_LAST> APDU  명령 실패"));
}

// Block 1 sends the base64-decoded key in ORVIL_FIRST_BLOCK, and block 2 uses ORVIL_SECOND_BLOCK.
// Bad base64, a key over 500 decoded bytes and block index 3 are all refused without sending.
TEST_F(FlowTest, OrvilBlockSendsTheDecodedKeyAndRefusesBadKeys) {
  TestLog log;
  ASSERT_TRUE(OrvilBlock(link_, 1, Base64Encode("KEY")));
  EXPECT_EQ(fake_->sent.back(), BuildCommandFrame(ORVIL_FIRST_BLOCK, Bytes{'K', 'E', 'Y'}));
  ASSERT_TRUE(OrvilBlock(link_, 2, Base64Encode("K2")));
  EXPECT_EQ(fake_->sent.back()[3], ORVIL_SECOND_BLOCK);
  ClearSent();
  EXPECT_FALSE(OrvilBlock(link_, 1, "not base64!"));
  EXPECT_FALSE(OrvilBlock(link_, 1, Base64Encode(std::string(501, 'k'))));
  EXPECT_TRUE(OrvilBlock(link_, 1, Base64Encode(std::string(500, 'k'))));
  EXPECT_FALSE(OrvilBlock(link_, 3, Base64Encode("K")));
  // After ClearSent, only the accepted 500-byte key produced a frame.
  EXPECT_EQ(fake_->sent.size(), 1u);
  EXPECT_FALSE(log.Contains("4B 45 59")) << "keys are masked in the frame dump";
}
