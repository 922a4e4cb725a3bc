/*
 * Tests the TLS listener end to end. The fixture starts a CSslServerSocket on a port it reads
 * back, with TestSink as its event sink, and drives it with POS clients running on std::async
 * threads while the main thread pumps the Qt event loop through PumpUntil. A test calls Launch to
 * start a client, then Finish, Run or WaitBound to pump until the client's future is ready or
 * enough clients hold a TRID. SetUp and TearDown reset the shared run TRID, client mode and
 * payment values so no case leaks state into the next. PortHolder takes or finds loopback ports
 * for the port-fallback cases.
 */
#pragma once
// A listener on an ephemeral loopback port with a small dispatcher, and POS
// clients on their own threads while the main thread turns the event loop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "agent/gateway/GatewayState.h"
#include "agent/gateway/PosClient.h"
#include "agent/gateway/PosReplier.h"
#include "agent/gateway/PosRequest.h"
#include "agent/gateway/SslServerSocket.h"
#include "TestTls.h"
#include "agent/platform/PumpWait.h"
#include "common/testing/TempDir.h"

namespace tiklo::gateway::test {

inline constexpr int kBoundMs = 20000;  // upper bound of every wait

// Answers "Status", binds "Hold" to its TRID, closes unreadable requests;
// `extra` may take any request first.
struct TestSink : ISslEventSink {
  CSslServerSocket* server = nullptr;
  CPosReplier* replier = nullptr;
  // Every payload is recorded as delivered, before parsing, so tests can inspect even payloads
  // that fail to parse.
  std::vector<std::string> payloads;
  // Runs after a successful parse and before the built-in commands; returning true means the
  // request was handled and the default dispatch is skipped.
  std::function<bool(CSslClientSocket*, const CPosRequest&)> extra;

  void OnSslEvent(CSslClientSocket* client, const std::string& payload) override {
    payloads.push_back(payload);
    PaymentValues pay;
    // The request is bound to this local PaymentValues, so anything the parse writes stays within
    // this event.
    CPosRequest req(pay);
    // ParseRequest returns 0 for unreadable text, including an empty payload; such a client is
    // closed without any reply.
    if (!req.ParseRequest(payload)) {
      server->CloseClientSocket(client);
      return;
    }
    if (extra && extra(client, req)) return;
    const std::string cmd = req.GetField(kFieldCmd);
    // Status gets a Ready reply that echoes the TRID and mode. Hold sends nothing and only binds
    // the TRID, so the client stays connected until a test addresses it through GetTridSocket,
    // SendData or the replier. Any other command closes the client.
    if (cmd == "Status")
      replier->SendStatus(client, StatusKind::Ready, req.GetField(kFieldTikloTRID), req.GetField(kFieldTikloMode));
    else if (cmd == "Hold")
      client->SetTrid(req.GetField(kFieldTikloTRID));
    else
      server->CloseClientSocket(client);
  }
};

// A listening socket that keeps a port taken, or finds a free one.
struct PortHolder {
  int fd = -1;
  int port = 0;
  // With keep true the socket stays listening, so the port stays taken; with keep false it is
  // closed after its port is learned, leaving a port that was free a moment ago.
  explicit PortHolder(bool keep) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialisation zeroes sin_port, so bind lets the kernel choose an ephemeral port,
    // which getsockname then reports.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (!keep) {
      ::close(fd);
      fd = -1;
    }
  }
  ~PortHolder() {
    if (fd >= 0) ::close(fd);
  }
};

class ListenerTest : public ::testing::Test {
 protected:
  // Creates one QCoreApplication for the whole test binary if none exists yet. argc and argv are
  // static because Qt requires them to stay valid for the application's lifetime.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "gateway_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  // Each test gets fresh TLS files in its own temporary directory. Client() reads the port back
  // from server_.Port(), so no test depends on a fixed port number.
  void SetUp() override {
    files_ = WriteTlsFiles(dir_.path());
    options_.settings = SettingsFor(files_);
    options_.portArgument = 0;
    sink_.server = &server_;
    sink_.replier = &replier_;
    server_.SetEventSink(&sink_);
    SetRunTrid("");
    SetClientMode("");
    Payment() = PaymentValues();
  }

  // Stops the listener and clears the same globals that SetUp clears, so the next test starts from
  // the same state whether or not this one failed.
  void TearDown() override {
    server_.Stop();
    SetRunTrid("");
    SetClientMode("");
    Payment() = PaymentValues();
  }

  // A failed start is recorded with its result code, but the result is still returned, so the test
  // goes on.
  StartResult Start() {
    StartResult r = server_.Start(options_);
    EXPECT_TRUE(r.ok) << r.code;
    return r;
  }

  posclient::ClientOptions Client() const {
    posclient::ClientOptions o;
    o.port = server_.Port();
    // This client timeout of 15000 ms is shorter than the 20000 ms pump bound that Finish uses.
    o.timeoutMs = 15000;
    return o;
  }

  // Options and pieces are captured by value, so the client thread does not depend on the caller's
  // arguments. Each element of pieces is passed to posclient::Send, which the split-request tests
  // use to send one request in several records.
  std::future<posclient::Exchange> Launch(std::vector<std::string> pieces, posclient::ClientOptions o) {
    return std::async(std::launch::async, [o, pieces] { return posclient::Send(o, pieces); });
  }
  std::future<posclient::Exchange> Launch(std::vector<std::string> pieces) { return Launch(pieces, Client()); }

  // A zero-length wait polls without blocking, which makes this usable as a PumpUntil predicate.
  static bool Ready(std::future<posclient::Exchange>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // The server only makes progress while the main thread pumps events, so waiting on f.get()
  // directly would stall the exchange. If the pump reaches its bound, a failure is recorded and
  // f.get() then blocks until the client's own timeout.
  posclient::Exchange Finish(std::future<posclient::Exchange>& f) {
    EXPECT_TRUE(PumpUntil([&] { return Ready(f); }, kBoundMs));
    return f.get();
  }
  posclient::Exchange Run(std::vector<std::string> pieces, posclient::ClientOptions o) {
    auto f = Launch(pieces, o);
    return Finish(f);
  }
  posclient::Exchange Run(std::vector<std::string> pieces) { return Run(pieces, Client()); }

  // Counts clients whose TRID equals trid exactly. Tests use it to watch binding, and to watch a
  // client disappear once it has been answered.
  size_t BoundTo(const std::string& trid) const {
    size_t n = 0;
    for (auto* c : server_.Clients())
      if (c->Trid() == trid) ++n;
    return n;
  }
  bool WaitBound(const std::string& trid, size_t count) {
    return PumpUntil([&] { return BoundTo(trid) >= count; }, kBoundMs);
  }

  tiklo::test::TempDir dir_;
  TlsFiles files_;
  StartOptions options_;
  CSslServerSocket server_;
  // replier_ is built from server_, so server_ must be declared before it, because members are
  // initialised in declaration order.
  CPosReplier replier_{server_};
  TestSink sink_;
};

}  // namespace tiklo::gateway::test
