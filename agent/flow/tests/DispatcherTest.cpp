// The dispatcher's maintenance and network-cancel branches with recording
// doubles behind a real listener.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QCoreApplication>
#include <future>

#include "agent/flow/PosDispatcher.h"
#include "agent/gateway/GatewayState.h"
#include "agent/gateway/NetworkCancel.h"
#include "agent/gateway/PosClient.h"
#include "agent/gateway/tests/TestTls.h"
#include "agent/platform/PumpWait.h"
#include "common/Environment.h"
#include "common/testing/TempDir.h"

namespace tiklo {
namespace {

// Records the maintenance steps in call order, so tests can compare the whole sequence.
struct RecordingMaintenance : IMaintenance {
  std::vector<std::string> calls;
  void PlaceWaitingUpdater() override { calls.push_back("updater"); }
  void RunDongleFirmwareDialog() override { calls.push_back("firmware"); }
  void RunVersionCheckAndLogUpload() override { calls.push_back("version"); }
  void RunUpdateCommand(bool interactive) override { calls.push_back(interactive ? "update-ui" : "update"); }
};

// Deleting the file clears the file flag and counts the call. SendNow and StoredAnswer return
// whatever the test has set.
struct FakeCancel : gateway::INetworkCancel {
  bool file = true;
  bool sends = true;
  std::string answer;
  int deleted = 0;
  bool FileExists() override { return file; }
  bool DeleteFile() override {
    ++deleted;
    file = false;
    return true;
  }
  bool SendNow() override { return sends; }
  std::string StoredAnswer() override { return answer; }
};

// MainStart returns at once, so a payment ends without any POS request.
struct CountingRun : IPaymentRun {
  int* runs;
  explicit CountingRun(int* r) : runs(r) {}
  void MainStart() override { ++*runs; }
};

class DispatcherTest : public ::testing::Test {
 protected:
  // One QCoreApplication is created per process. argc and argv are static because Qt keeps them
  // for the application's lifetime.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "flow_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  test::TempDir dir;
  gateway::test::TlsFiles files = gateway::test::WriteTlsFiles(dir.path());
  gateway::CSslServerSocket server;
  gateway::CPosReplier replier{server};
  gateway::CPosRequest record;
  RecordingMaintenance maintenance;
  FakeCancel cancel;
  CEnvironment env;
  bool readerPresent = true;
  int runs = 0;
  std::unique_ptr<CPosDispatcher> dispatcher;

  // Wires the dispatcher as CTikloDlg does, but with recording doubles; the network cancel is a
  // global, cleared again in TearDown.
  void SetUp() override {
    DispatcherDeps deps;
    deps.installFolder = dir.path();
    deps.env = &env;
    deps.maintenance = &maintenance;
    deps.paymentRun = [this] { return std::make_unique<CountingRun>(&runs); };
    deps.readerLibraryPresent = [this] { return readerPresent; };
    dispatcher = std::make_unique<CPosDispatcher>(server, replier, record, std::move(deps));
    server.SetEventSink(dispatcher.get());
    gateway::SetNetworkCancel(&cancel);
    gateway::StartOptions options;
    options.settings = gateway::test::SettingsFor(files);
    options.portArgument = 0;
    ASSERT_TRUE(server.Start(options).ok);
  }
  void TearDown() override {
    server.Stop();
    gateway::SetNetworkCancel(nullptr);
    gateway::SetRunTrid("");
  }

  // The client runs on another thread while this thread pumps events until the reply is in, so the
  // listener on this thread can handle the request. The TRID is "T-" followed by the command.
  Json::Value Send(const std::string& cmd) {
    posclient::ClientOptions o;
    o.port = server.Port();
    o.timeoutMs = 15000;
    std::string json = "{\"Cmd\":\"" + cmd + "\",\"TikloTRID\":\"T-" + cmd + "\",\"TikloMode\":\"EXE\"}";
    auto f = std::async(std::launch::async, [o, json] { return posclient::Send(o, {posclient::Frame(json)}); });
    EXPECT_TRUE(PumpUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    posclient::Reply reply;
    Json::Value root;
    if (posclient::ParseReply(f.get().bytes, &reply)) {
      Json::CharReaderBuilder b;
      std::string errs;
      std::istringstream in(reply.body);
      Json::parseFromStream(b, in, &root, &errs);
    }
    return root;
  }
};

// A JSON object answer is mapped to ResCd, ResMsg and SourceResultCode, and the run TRID is empty
// afterwards.
TEST_F(DispatcherTest, NetworkCancelRepliesTheServersAnswerOrC0010) {
  cancel.answer = R"({"resultCode":0,"message":"취소 완료","sourceResultCode":"0000","sourceMessage":"OK"})";
  Json::Value ok = Send("TikloNetworkCancel");
  EXPECT_EQ(ok["ResCd"].asString(), "0");
  EXPECT_EQ(ok["ResMsg"].asString(), "취소 완료");
  EXPECT_EQ(ok["SourceResultCode"].asString(), "0000");
  EXPECT_EQ(gateway::RunTrid(), "");

  // A failed send, a non-JSON answer and a JSON array each give C0010 with the same message.
  const std::pair<bool, std::string> failures[] = {{false, ""}, {true, "not json"}, {true, "[1]"}};
  for (const auto& [sends, answer] : failures) {
    cancel.sends = sends;
    cancel.answer = answer;
    Json::Value failed = Send("TikloNetworkCancel");
    EXPECT_EQ(failed["ResCd"].asString(), "C0010") << answer;
    EXPECT_EQ(failed["ResMsg"].asString(), "TIKLO 전문요청에 실패하였습니다. 다시 시도해주세요");
  }
}

// The answer comes first, then the updater, firmware, version and update steps in that order, and
// the dispatcher is idle afterwards.
TEST_F(DispatcherTest, DailyRunAnswersFirstThenRunsTheMaintenanceSteps) {
  cancel.file = false;
  EXPECT_EQ(Send("DailyRun")["ResCd"].asString(), "0");
  EXPECT_EQ(maintenance.calls, (std::vector<std::string>{"updater", "firmware", "version", "update"}));
  EXPECT_FALSE(dispatcher->InMaintenance());
  EXPECT_FALSE(dispatcher->Busy());

  // A barcode-only shop has no reader firmware to update.
  maintenance.calls.clear();
  // With the barcode-only flag set to "Y", the firmware step is left out.
  env.SetBarcodeOnlyFlag("Y");
  EXPECT_EQ(Send("DailyRun")["ResCd"].asString(), "0");
  EXPECT_EQ(maintenance.calls, (std::vector<std::string>{"updater", "version", "update"}));
}

TEST_F(DispatcherTest, DongleUpdateRunWithTheReaderLibraryAnswersZero) {
  // With the reader library present, only the firmware step runs, and the answer is 0.
  EXPECT_EQ(Send("DongleUpdateRun")["ResCd"].asString(), "0");
  EXPECT_EQ(maintenance.calls, (std::vector<std::string>{"firmware"}));
}

TEST_F(DispatcherTest, TikloRunDeletesALeftOverCancelFileBeforeThePayment) {
  // The leftover cancel file is deleted once before the payment starts, and the at-once payment
  // end gives C0500.
  Json::Value result = Send("TikloRun");
  EXPECT_EQ(cancel.deleted, 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(result["ResCd"].asString(), "C0500");
}

}  // namespace
}  // namespace tiklo
