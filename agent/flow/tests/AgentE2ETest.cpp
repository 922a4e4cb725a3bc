// The real agent program in a temporary install folder, talked to over TLS as
// a POS does it.
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "agent/gateway/PosClient.h"
#include "common/Codec.h"
#include "common/IniFile.h"
#include "common/testing/TempDir.h"

// The parent's environment, copied into every launched agent in Launch.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tiklo::posclient::ClientOptions;

constexpr auto kBound = 20s;  // upper bound of every wait

// Binding to port 0 on loopback lets the kernel choose a port, which is read back and released.
// Another process could take it before the agent binds.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A plain TCP connect with no TLS handshake; success only shows that something listens on the
// port.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Keeps a port taken while it lives.
struct PortBlocker {
  int fd = -1;
  // A listening socket on the port makes the agent's own bind there fail.
  explicit PortBlocker(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;  // earlier connections to the port may still linger
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
  }
  ~PortBlocker() { ::close(fd); }
};

struct Reply {
  bool received = false;  // any application data came back
  // The total raw reply length, compared with 32768 in the tests.
  size_t bytes = 0;
  Json::Value json;
  std::string raw;
};

class AgentE2ETest : public ::testing::Test {
 protected:
  // Shared by every test in the suite; the certificates are made once by the script, with the
  // folder and 30 as arguments.
  static inline tiklo::test::TempDir* certs = nullptr;

  static void SetUpTestSuite() {
    certs = new tiklo::test::TempDir();
    std::string cmd = std::string("bash '") + TIKLO_SOURCE_DIR + "/scripts/make-cert.sh' '" + certs->path() + "' 30";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete certs;
    certs = nullptr;
  }

  tiklo::test::TempDir install;
  int primary = 0;
  int secondary = 0;
  std::vector<pid_t> agents;

  // Each test gets a fresh install folder holding a copy of the certificates, two distinct free
  // ports and a new env file.
  void SetUp() override {
    fs::copy(certs->path() + "/Cert", install.file("Cert"), fs::copy_options::recursive);
    primary = FreePort();
    do secondary = FreePort();
    while (secondary == primary);
    Env("COMMON", "LOG_LEVEL", "4");
    Env("GATEWAY", "PRIMARY_PORT", std::to_string(primary));
    Env("GATEWAY", "SECONDARY_PORT", std::to_string(secondary));
  }

  // Agents already reaped by Exited have been removed from the list, so only live ones are stopped
  // here.
  void TearDown() override {
    for (pid_t pid : agents) Stop(pid);
  }

  void Env(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(tiklo::ini::WriteString(install.file("TIKLO_ENV.ini"), section, key, value));
  }
  void WithReaderLibrary() { std::ofstream(install.file("libTikloNfcLib.so")) << "stand-in"; }

  // TIKLO_HOME and the offscreen Qt platform replace any inherited values; every other variable of
  // the parent is passed through.
  pid_t Launch(const std::vector<std::string>& args = {}) {
    std::vector<std::string> envs = {"TIKLO_HOME=" + install.path(), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("TIKLO_HOME=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) envs.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TIKLO_E2E_AGENT;
    std::vector<char*> argv{program.data()};
    // posix_spawn takes non-const char*, so the arguments are copied into strings that stay alive
    // until the call returns.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    agents.push_back(pid);
    return pid;
  }

  // Starts the agent and waits until it listens on `port`.
  pid_t Start(int port, const std::vector<std::string>& args = {}) {
    pid_t pid = Launch(args);
    auto end = std::chrono::steady_clock::now() + kBound;
    while (!Accepts(port)) {
      // Gives up early if the agent has already exited, for example after a start-up error.
      if (std::chrono::steady_clock::now() > end || Exited(pid)) {
        ADD_FAILURE() << "agent does not listen on " << port;
        return pid;
      }
      std::this_thread::sleep_for(20ms);
    }
    return pid;
  }

  // A non-blocking check. The exit code is -1 when the process ended by a signal, and the reaped
  // pid is dropped from agents.
  bool Exited(pid_t pid, int* code = nullptr) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    agents.erase(std::remove(agents.begin(), agents.end(), pid), agents.end());
    return true;
  }

  // Returns -3 when kBound passes without the process exiting; Stop relies on this value to
  // escalate.
  int WaitExit(pid_t pid) {
    int code = -2;
    auto end = std::chrono::steady_clock::now() + kBound;
    while (!Exited(pid, &code)) {
      if (std::chrono::steady_clock::now() > end) return -3;
      std::this_thread::sleep_for(20ms);
    }
    return code;
  }

  // A SIGKILL follows only if SIGTERM does not end the agent within kBound.
  void Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    if (WaitExit(pid) == -3) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // A port of 0 means the primary port. With framed false the JSON is sent raw. received is set by
  // any bytes at all, while json is filled only when ParseReply accepts them.
  Reply Send(const std::string& json, int port = 0, bool framed = true) {
    ClientOptions o;
    o.port = port ? port : primary;
    o.caFile = install.file("Cert/tiklo-cert.pem");
    // This is longer than kBound because a payment request is held open until the payment ends.
    o.timeoutMs = 30000;
    auto ex = tiklo::posclient::Send(o, {framed ? tiklo::posclient::Frame(json) : json});
    Reply r;
    r.bytes = ex.bytes.size();
    r.received = !ex.bytes.empty();
    tiklo::posclient::Reply parsed;
    if (tiklo::posclient::ParseReply(ex.bytes, &parsed)) {
      r.raw = parsed.body;
      Json::CharReaderBuilder b;
      std::string errs;
      std::istringstream in(parsed.body);
      Json::parseFromStream(b, in, &r.json, &errs);
    }
    return r;
  }
  // Runs on its own thread so the test can send further requests while this one is held.
  std::future<Reply> SendAsync(const std::string& json) {
    return std::async(std::launch::async, [this, json] { return Send(json); });
  }

  // The agent is idle again (a finished command may still be winding down).
  bool WaitUntilReady() {
    auto end = std::chrono::steady_clock::now() + kBound;
    // Polls with Status requests under the TRID "WAIT" until the reply says Ready.
    while (Send(Req("Status", "WAIT")).json["Status"].asString() != "Ready") {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // For example, Req("Status","T-1") gives {"Cmd":"Status","TikloTRID":"T-1","TikloMode":"EXE"}.
  // extra is appended as is and must start with a comma.
  static std::string Req(const std::string& cmd, const std::string& trid, const std::string& extra = "") {
    return "{\"Cmd\":\"" + cmd + "\",\"TikloTRID\":\"" + trid + "\",\"TikloMode\":\"EXE\"" + extra + "}";
  }

  // Every file under Log is converted from CP949 to UTF-8, so the Korean log texts can be
  // searched.
  std::string LogText() {
    std::string all;
    for (auto& day : fs::recursive_directory_iterator(install.file("Log")))
      if (day.is_regular_file())
        all += tiklo::Cp949ToUtf8Lossy(tiklo::ini::ReadFileBytes(day.path().string()).value_or(""));
    return all;
  }
  bool WaitForLog(const std::string& text) {
    auto end = std::chrono::steady_clock::now() + kBound;
    while (LogText().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

TEST_F(AgentE2ETest, StatusWhenIdleAndUnreadableOrUnknownRequests) {
  Start(primary);
  Reply r = Send(Req("Status", "T-1"));
  // Even a short answer arrives as a fixed block of 32768 bytes.
  EXPECT_EQ(r.bytes, 32768u);
  EXPECT_EQ(r.json["Status"].asString(), "Ready");
  EXPECT_EQ(r.json["TikloTRID"].asString(), "T-1");
  // Not JSON, an unknown command, and a request without markers: closed without reply.
  EXPECT_FALSE(Send("this is not json").received);
  EXPECT_FALSE(Send(Req("Dance", "T-2")).received);
  // The same Status request without the frame gets no reply.
  EXPECT_FALSE(Send(Req("Status", "T-3"), 0, false).received);
  EXPECT_TRUE(WaitForLog("처리할 수 없는 명령어(Dance)"));
  // The rejected requests leave the agent idle and answering.
  EXPECT_EQ(Send(Req("Status", "T-4")).json["Status"].asString(), "Ready");
}

TEST_F(AgentE2ETest, PaymentRunsUntilThePosEndsItWithStatusAndReconnectMeanwhile) {
  WithReaderLibrary();
  Start(primary);
  auto payment = SendAsync(Req("TikloRun", "PAY-1", ",\"TotalAmount\":\"1004\""));
  ASSERT_TRUE(WaitForLog("티클로 결제 시작"));

  // While a payment runs, Status reports Running with the running TRID. Every other command,
  // including a second TikloRun, is answered Running.
  Reply busy = Send(Req("Status", "S-1"));
  EXPECT_EQ(busy.json["Status"].asString(), "Running");
  EXPECT_EQ(busy.json["TikloRunTRID"].asString(), "PAY-1");
  EXPECT_EQ(Send(Req("Dance", "S-2")).json["Status"].asString(), "Running");
  EXPECT_EQ(Send(Req("TikloRun", "PAY-2")).json["Status"].asString(), "Running");

  // A reconnect under a TRID other than the running one is refused with C0005.
  Reply mismatch = Send(Req("TikloReConnect", "OTHER"));
  EXPECT_EQ(mismatch.json["ResCd"].asString(), "C0005");
  EXPECT_EQ(mismatch.json["ResMsg"].asString(), "TIKLO 결제 요청에 실패하였습니다.");

  // The right TRID: this connection takes over the result; the first one is closed.
  auto reconnected = SendAsync(Req("TikloReConnect", "PAY-1"));
  ASSERT_TRUE(WaitForLog("Reconnect Succ!! req[PAY-1]"));
  Reply first = payment.get();
  EXPECT_FALSE(first.received);

  EXPECT_FALSE(Send(Req("TikloEnd", "PAY-1")).received);  // its own connection is closed at once
  Reply result = reconnected.get();
  EXPECT_EQ(result.bytes, 32768u);
  // After the POS ends the payment, the reconnected connection gets C0501.
  EXPECT_EQ(result.json["ResCd"].asString(), "C0501");
  EXPECT_TRUE(WaitUntilReady());
}

TEST_F(AgentE2ETest, PaymentEndedByThePaymentItselfGivesC0500) {
  WithReaderLibrary();
  Start(primary);
  auto payment = SendAsync(Req("TikloRun", "PAY-9"));
  ASSERT_TRUE(WaitForLog("티클로 결제 시작"));
  // The barcode request itself gets no reply; "FINISH" ends the payment in the test program, which
  // gives C0500.
  EXPECT_FALSE(Send(Req("SendBarcode", "PAY-9", ",\"Barcode\":\"FINISH\"")).received);
  Reply result = payment.get();
  EXPECT_EQ(result.json["ResCd"].asString(), "C0500");
  EXPECT_TRUE(WaitForLog("[E2E] barcode [FINISH]"));
}

TEST_F(AgentE2ETest, WithoutTheReaderLibraryAPaymentIsRefusedWithC0003) {
  Start(primary);
  Reply r = Send(Req("TikloRun", "PAY-3"));
  EXPECT_EQ(r.json["ResCd"].asString(), "C0003");
  EXPECT_EQ(r.json["ResMsg"].asString(), "대리점에 문의해 주세요. TikloNfcLib.dll 파일을 찾을 수 없습니다.");
  // The maintenance that runs instead ends; then the reader update is refused too.
  ::close(::open(install.file("release-maintenance").c_str(), O_CREAT | O_WRONLY, 0644));
  ASSERT_TRUE(WaitUntilReady());
  Reply update = Send(Req("DongleUpdateRun", "UPD-1"));
  EXPECT_EQ(update.json["ResCd"].asString(), "C0003");
}

TEST_F(AgentE2ETest, DailyRunAnswersAtOnceAndStatusSaysUpdateMeanwhile) {
  Start(primary);
  Reply daily = Send(Req("DailyRun", "DAY-1"));
  EXPECT_EQ(daily.json["ResCd"].asString(), "0");
  // DailyRun is answered before its maintenance runs, and Status says Update until the release
  // file appears.
  EXPECT_EQ(Send(Req("Status", "S-1")).json["Status"].asString(), "Update");
  ::close(::open(install.file("release-maintenance").c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_TRUE(WaitUntilReady());
}

TEST_F(AgentE2ETest, NetworkCancelWithoutAFileAnswersC0505) {
  Start(primary);
  // With no cancel file present, a network cancel is refused with C0505.
  Reply r = Send(Req("TikloNetworkCancel", "NC-1"));
  EXPECT_EQ(r.json["ResCd"].asString(), "C0505");
  EXPECT_EQ(r.json["ResMsg"].asString(), "망취소를 요청할 수 없는 상태입니다.");
}

TEST_F(AgentE2ETest, ASecondInstanceEndsSilently) {
  pid_t first = Start(primary);
  pid_t second = Launch();
  // The second instance exits with 0 while the first keeps listening and answering.
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_FALSE(Exited(first));
  EXPECT_EQ(Send(Req("Status", "T")).json["Status"].asString(), "Ready");
}

TEST_F(AgentE2ETest, PortArgumentAndFallback) {
  {
    // An argument that is not one of the two ports is logged and ignored.
    pid_t pid = Start(primary, {"40000"});
    // 40000 is neither configured port, so it is logged and the agent listens on the primary port.
    EXPECT_TRUE(WaitForLog("EXCUTE PARAM ERROR!! (40000)"));
    EXPECT_EQ(Send(Req("Status", "A")).json["Status"].asString(), "Ready");
    Stop(pid);
  }
  {
    // The first port taken: the second one.
    PortBlocker taken(primary);
    pid_t pid = Start(secondary);
    EXPECT_EQ(Send(Req("Status", "B"), secondary).json["Status"].asString(), "Ready");
    Stop(pid);
  }
  {
    // The named port taken: no fallback, the start-up error ends the program.
    PortBlocker taken(secondary);
    // Launch is used rather than Start because this agent never listens; it exits with 101 and
    // logs C0001.
    pid_t pid = Launch({std::to_string(secondary)});
    EXPECT_EQ(WaitExit(pid), 101);
    EXPECT_TRUE(WaitForLog("C0001"));
  }
}

TEST_F(AgentE2ETest, RegistrationMigratesFromTheOldStore) {
  const std::string old = install.file("SystemState/TIKLO_INI.ini");
  fs::create_directories(install.file("SystemState"));
  for (auto [k, v] : {std::pair{"posTid", "P1"}, {"registernumber", "2208100000"}, {"apiKey", "SECRETKEY"},
                      {"vanPosTid", "V1"}})
    tiklo::ini::WriteString(old, "COMMON", k, v);
  Start(primary);
  EXPECT_TRUE(WaitForLog("ChangeTikloINI : [Write Succ!!]"));
  // The registration moves to TIKLO_SHOPINFO.ini, its apiKey leaves the old store, and the key's
  // value never appears in any log.
  EXPECT_EQ(tiklo::ini::GetString(install.file("TIKLO_SHOPINFO.ini"), "COMMON", "apiKey", ""), "SECRETKEY");
  EXPECT_FALSE(tiklo::ini::HasKey(old, "COMMON", "apiKey"));
  EXPECT_EQ(LogText().find("SECRETKEY"), std::string::npos);
}

TEST_F(AgentE2ETest, AFailedMigrationWriteKeepsTheOldRegistration) {
  const std::string old = install.file("SystemState/TIKLO_INI.ini");
  fs::create_directories(install.file("SystemState"));
  // A directory at the target path makes the file write fail.
  fs::create_directories(install.file("TIKLO_SHOPINFO.ini"));  // cannot be written as a file
  for (auto [k, v] : {std::pair{"posTid", "P1"}, {"registernumber", "2208100000"}, {"apiKey", "SECRETKEY"},
                      {"vanPosTid", "V1"}})
    tiklo::ini::WriteString(old, "COMMON", k, v);
  Start(primary);
  EXPECT_TRUE(WaitForLog("ChangeTikloINI : [WriteProfile Fail!!] posTid[P1]"));
  // After the failed write the old store still holds the apiKey.
  EXPECT_EQ(tiklo::ini::GetString(old, "COMMON", "apiKey", ""), "SECRETKEY");
}

}  // namespace
