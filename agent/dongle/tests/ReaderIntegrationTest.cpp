// The whole reader path: the link and its Qt adapter, the control library
// (the built shared library, loaded with dlopen) and the reader simulator on
// a pseudo-terminal.
#include <QCoreApplication>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent/dongle/AppTokenDialogue.h"
#include "agent/dongle/BlePayment.h"
#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleLink.h"
#include "agent/dongle/DongleQtAdapter.h"
#include "agent/dongle/DongleSettings.h"
#include "agent/dongle/OrvilBlocks.h"
#include "agent/dongle/ReaderAnswerHandler.h"
#include "agent/platform/PumpWait.h"
#include "common/Codec.h"
#include "common/IniFile.h"
#include "common/InstallLayout.h"

// The simulator is spawned with this process's environment.
extern char** environ;

using namespace tiklo;
using namespace tiklo::dongle;

namespace {
// Each wait is capped at kWaitMs, so a stalled simulator makes a test fail instead of hang.
constexpr int kWaitMs = 5000;  // upper bound of every wait; normally a few ms

// The simulator process with its control socket.
class SimReader {
 public:
  // The simulator is spawned with its standard output on a pipe. The constructor then reads its
  // first line one byte at a time, each read limited by a kWaitMs poll, and requires the line to
  // start with "PORT ". Whatever follows that prefix is the reader's port.
  SimReader(const std::filesystem::path& dir, const std::string& family) {
    socket_ = (dir / ("sim-" + family + ".sock")).string();
    log_ = (dir / ("sim-" + family + ".log")).string();
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The child closes its read end and the parent closes the write end after the spawn. If the
    // simulator dies, the read then reaches end of file instead of blocking.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args{TIKLO_SIM_READER, "--family", family, "--control", socket_, "--log", log_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, kWaitMs) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // A missing or unexpected first line throws, with the partial line in the message.
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("simulator did not start: " + line);
    port_ = line.substr(5);
  }
  ~SimReader() { Stop(); }
  // The process gets SIGTERM and then up to 500 checks 10 ms apart, about 5 s, before SIGKILL and
  // a blocking wait. Setting pid_ to -1 lets both Stop and the destructor run safely after an
  // earlier Stop.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // One control command; the simulator's reply line.
  std::string Control(const std::string& line) {
    // Each command opens a new connection to the control socket, sends one line, and reads the
    // reply up to a newline or until kWaitMs passes. If the connection fails, the reply is empty.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::string msg = line + "\n";
      ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
      char c;
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, kWaitMs) > 0 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    }
    ::close(fd);
    return reply;
  }
  // The child is reaped without blocking, so Until can call this repeatedly after an unplug.
  bool Exited() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  // The whole log is read on each call, and tests poll it for "RX" lines showing frames the
  // simulator received.
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string& Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::string socket_, log_, port_;
};

// Listener that runs the card dialogues the way the process manager will.
struct Flow : IReaderListener {
  explicit Flow(CDongleLink& l) : link(l), app(l) {}
  CDongleLink& link;
  CAppTokenDialogue app;
  CBlePayment ble;
  COrvilState orvil;
  std::vector<CardKind> detected;
  std::vector<int> events;
  std::vector<bool> readStartFailed;
  int pollingStarted = 0;
  int lost = 0;
  bool appDone = false, orvilDone = false, bleDone = false;
  bool runDialogues = false;

  void OnCardModeStartFailed() override {}
  void OnCardReadStartFailed(bool trouble) override { readStartFailed.push_back(trouble); }
  void OnPollingStopped() override {}
  void OnReaderEvent(int code) override { events.push_back(code); }
  void OnReaderLost() override { ++lost; }
  void OnCardDetected(CardKind kind) override {
    detected.push_back(kind);
    if (!runDialogues) return;
    if (kind == CARD_APDU) app.Begin("325041592E5359532E4444463031", "D4100000030001");
    if (kind == CARD_ORVIL) {
      // The ORVIL card data comes from the link's last detection frame. The detection marker is
      // recorded before the first key goes out.
      orvil.cardData = OrvilDetectionData(link.LastDetectionFrame()).value_or("");
      orvil.marker = kOrvilMarkerDetection;
      OrvilBlock(link, 1, Base64Encode("first-key"));
    }
  }
  void OnReaderAnswer(const ReaderFrame& f) override {
    switch (f.Command()) {
      case APDU_COMMAND:
        app.ApduAnswerStep(f);
        break;
      case APDU_COMMAND_END:
        app.OnDialogueEnd();
        appDone = app.HasToken();
        break;
      case ORVIL_FIRST_BLOCK:
        // The first block's answer is stored and moves the marker on, and it sends the second key.
        // The second block's answer ends the dialogue without changing the marker.
        orvil.firstBlock = OrvilBlockData(f).value_or("");
        orvil.marker = kOrvilMarkerFirstBlock;
        OrvilBlock(link, 2, Base64Encode("second-key"));
        break;
      case ORVIL_SECOND_BLOCK:
        orvil.token = OrvilBlockData(f).value_or("");
        orvilDone = true;
        break;
      case BLE_COMMAND:
        // A 4 at index 15 of a BLE answer marks BLE confirm mode being on, and is counted as
        // polling started.
        if (f.At(15).value_or(0) == 4) ++pollingStarted;  // BLE confirm mode is on
        // Once the payment reports Complete, bleDone stays true even if later BLE answers do not.
        bleDone = ble.OnBleAnswer(f) == CBlePayment::Result::Complete || bleDone;
        break;
      default:
        break;
    }
  }
};

class ReaderIntegration : public ::testing::Test {
 protected:
  // Qt delivery needs a QCoreApplication, so one is created once for the suite. argc and argv are
  // static because QCoreApplication keeps references to them for its lifetime.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "dongle_integration";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dongle_it_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // A symlink to the built shared library takes the library file's name, so CheckLibrary loads
    // the real control library.
    std::filesystem::create_symlink(TIKLO_NFC_LIBRARY, dir_ / kReaderLibraryFileName);
    env_ = (dir_ / kEnvFileName).string();
    link_ = std::make_unique<CDongleLink>();
    link_->SetInstallFolder(dir_.string());
    link_->SetEnvFile(env_);
    link_->SetErrorReporter([this](const DongleError& e) { errors_.push_back(e.code); });
    // Answers are delivered through Qt, so tests only see them while Until or PumpWait is pumping
    // events.
    InstallQtDelivery(*link_);
    ASSERT_TRUE(link_->CheckLibrary());
    link_->Library()->SetTimeouts(300, 100);
  }
  // Teardown runs in dependency order. The handler goes before the Flow it calls, both go before
  // the link they reference, the link disconnects before it is destroyed, and the simulator and
  // folder go last.
  void TearDown() override {
    handler_.reset();
    flow_.reset();
    if (link_) link_->Disconnect();
    link_.reset();
    sim_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Simulator started, link connected through discovery, card polling on.
  void Ready(const std::string& family) {
    sim_ = std::make_unique<SimReader>(dir_, family);
    ini::WriteString(env_, "COMMON", kKeyPorts, sim_->Port());
    ASSERT_TRUE(link_->Connect(false));
    flow_ = std::make_unique<Flow>(*link_);
    handler_ = std::make_unique<CReaderAnswerHandler>(*link_, *flow_);
    handler_->SetPayment(true, "1500");
    ASSERT_TRUE(handler_->Start());
    ASSERT_TRUE(Until([&] { return sim_->Log().find("RX 02 00 02 D3") != std::string::npos; }));
    PumpWait(30);  // let the start answer come back
  }
  // Until polls done while pumping events and gives up after kWaitMs.
  bool Until(const std::function<bool()>& done) { return PumpUntil(done, kWaitMs, 5); }
  std::string Env(const char* key) { return ini::GetString(env_, "COMMON", key, ""); }

  std::filesystem::path dir_;
  std::string env_;
  std::vector<std::string> errors_;
  std::unique_ptr<CDongleLink> link_;
  std::unique_ptr<SimReader> sim_;
  std::unique_ptr<Flow> flow_;
  std::unique_ptr<CReaderAnswerHandler> handler_;
};
}  // namespace

TEST_F(ReaderIntegration, DiscoveryConnectsAndTheIdentityIsKept) {
  Ready("V1.0S");
  EXPECT_EQ(link_->PortName(), sim_->Port());
  EXPECT_EQ(Env(kKeyComPort), sim_->Port());
  EXPECT_EQ(link_->FirmwareVersion(), "V1.0S001");
  EXPECT_EQ(link_->SerialNumber(), "TK10500001");
  EXPECT_EQ(Env(kKeySerial), "TK10500001");
  EXPECT_FALSE(link_->LibraryVersion().empty());
  // The amount screen reached the reader as a 77-byte frame.
  ASSERT_TRUE(Until([&] { return sim_->Log().find("RX 02 00 49 E6 01 01") != std::string::npos; }));
  // Next time the remembered port connects directly.
  link_->Disconnect();
  // With the port list pointing at nothing, a successful Connect shows the link reused the port it
  // remembered.
  ini::WriteString(env_, "COMMON", kKeyPorts, "/nonexistent/tty*");
  EXPECT_TRUE(link_->Connect(false));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ReaderIntegration, EachCardKindIsDetectedAndClassified) {
  Ready("V2.0P");
  const std::pair<const char*, CardKind> cases[] = {
      {"phone", CARD_APDU}, {"orvil", CARD_ORVIL}, {"tmoney", CARD_TMONEY}, {"dual", CARD_DUAL}, {"unknown", CARD_UNKNOWN}};
  for (const auto& [card, kind] : cases) {
    flow_->detected.clear();
    ASSERT_EQ(sim_->Control(std::string("tap ") + card), "OK");
    ASSERT_TRUE(Until([&] { return !flow_->detected.empty(); })) << card;
    EXPECT_EQ(flow_->detected[0], kind) << card;
    ASSERT_EQ(sim_->Control("lift"), "OK");
    // Before the next tap, the card is lifted, polling is rearmed, and the test waits until the
    // simulator reports polling again.
    handler_->Rearm();
    ASSERT_TRUE(Until([&] { return sim_->Control("status").find("polling=1") != std::string::npos; })) << card;
  }
}

TEST_F(ReaderIntegration, AppTokenDialogueRunsToItsEnd) {
  Ready("V2.0P");
  flow_->runDialogues = true;
  ASSERT_EQ(sim_->Control("tap phone token=1234567890123456D2512F uuid=phone-7"), "OK");
  ASSERT_TRUE(Until([&] { return flow_->appDone; }));
  EXPECT_EQ(flow_->app.Token(), "1234567890123456=2512");
  EXPECT_EQ(flow_->app.Uuid(), "phone-7");
  EXPECT_EQ(flow_->app.Step(), NONE_CMD);
}

TEST_F(ReaderIntegration, OrvilBlockDialogue) {
  Ready("V1.6P");
  flow_->runDialogues = true;
  ASSERT_EQ(sim_->Control("tap orvil"), "OK");
  ASSERT_TRUE(Until([&] { return flow_->orvilDone; }));
  EXPECT_FALSE(flow_->orvil.cardData.empty());
  EXPECT_EQ(flow_->orvil.firstBlock, Base64Encode("ORVIL-BLOCK-ONE-"));
  EXPECT_EQ(flow_->orvil.token, Base64Encode("ORVIL-BLOCK-TWO-"));
  // The marker left at the end is the first-block one, because the second-block answer does not
  // change it.
  EXPECT_EQ(flow_->orvil.marker, "02");
  EXPECT_TRUE(flow_->events.empty());
}

TEST_F(ReaderIntegration, BlePaymentOnABleReader) {
  Ready("V2.1P");
  // The BLE payment is sent only after the reader has confirmed BLE mode.
  ASSERT_TRUE(Until([&] { return flow_->pollingStarted > 0; })) << "BLE confirm mode after polling started";
  ASSERT_EQ(sim_->Control("ble pay token=5555D2612F uuid=ble-1"), "OK");
  ASSERT_TRUE(Until([&] { return flow_->bleDone; }));
  EXPECT_EQ(flow_->ble.Token(), "5555=2612");
  EXPECT_EQ(flow_->ble.Uuid(), "ble-1");
}

TEST_F(ReaderIntegration, DuplicateTagAndErrorStatusesBecomeEvents) {
  Ready("V2.0P");
  ASSERT_EQ(sim_->Control("tap multi"), "OK");
  ASSERT_TRUE(Until([&] { return !flow_->events.empty(); }));
  EXPECT_EQ(flow_->events[0], EVT_DUPLICATE_TAG);
  // 02 00 07 E7 is a beep frame with five data bytes. Its third data byte, 0x02, marks the failure
  // pattern.
  ASSERT_TRUE(Until([&] { return sim_->Log().find("RX 02 00 07 E7 01 01 02 09 01") != std::string::npos; }))
      << "failure beep";
  // Status 0x20 is the ' ' character, which the handler treats as reader trouble, so
  // readStartFailed gets true.
  ASSERT_EQ(sim_->Control("fault status CARD_READ_START 0x20"), "OK");
  handler_->Rearm();
  ASSERT_TRUE(Until([&] { return !flow_->readStartFailed.empty(); }));
  EXPECT_TRUE(flow_->readStartFailed[0]);
}

TEST_F(ReaderIntegration, TruncatedAndCorruptedFrames) {
  Ready("V2.0P");
  struct Case {
    const char* fault;
    int event;
  };
  for (const Case c : {Case{"fault truncate", EVT_INVALID_FRAME}, Case{"fault lrc", EVT_LRC_ERROR},
                       Case{"fault garbage", EVT_INVALID_FRAME}}) {
    flow_->events.clear();
    ASSERT_EQ(sim_->Control(c.fault), "OK");
    // The truncate and LRC faults are followed by a reset request, which gives the reader a frame
    // to answer. The garbage fault is expected to produce its event without one.
    if (std::string(c.fault) != "fault garbage") link_->ResetReader();
    ASSERT_TRUE(Until([&] { return !flow_->events.empty(); })) << c.fault;
    EXPECT_EQ(flow_->events[0], c.event) << c.fault;
  }
  // The link still works afterwards.
  flow_->detected.clear();
  // After the faults, rearming polling and tapping a phone must still lead to a detection.
  handler_->Rearm();
  ASSERT_EQ(sim_->Control("tap phone"), "OK");
  ASSERT_TRUE(Until([&] { return !flow_->detected.empty(); }));
}

TEST_F(ReaderIntegration, ReaderUnpluggedDuringADialogue) {
  Ready("V2.0P");
  ASSERT_EQ(sim_->Control("tap phone"), "OK");
  ASSERT_TRUE(Until([&] { return !flow_->detected.empty(); }));
  ASSERT_EQ(sim_->Control("unplug"), "OK");
  ASSERT_TRUE(Until([&] { return sim_->Exited(); }));
  // OnReaderLost must fire exactly once after the simulator exits, and the link must then report
  // itself disconnected.
  ASSERT_TRUE(Until([&] { return flow_->lost == 1; }));
  EXPECT_FALSE(link_->IsConnected());
  EXPECT_EQ(flow_->app.Begin("", "D4100000030001"), CAppTokenDialogue::Result::SendFailed);
  // The failed Begin records two errors, one for the APDU send and one for the reset that follows
  // it.
  EXPECT_EQ(errors_, (std::vector<std::string>{"1003", "1003"})) << "the APDU and the reset after it";
  // Reconnecting finds nothing.
  EXPECT_FALSE(link_->Connect(false));
  EXPECT_EQ(errors_.back(), "1021");
}
