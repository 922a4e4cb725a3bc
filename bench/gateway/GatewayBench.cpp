// Status round trips per second, each on a new TLS connection as a POS makes
// them: the agent's listener against a plain blocking OpenSSL server that
// answers the same 32,768 bytes (the floor set by the handshake).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <thread>

#include "agent/gateway/PosClient.h"
#include "agent/gateway/PosReplier.h"
#include "agent/gateway/PosRequest.h"
#include "agent/gateway/SslServerSocket.h"
#include "agent/gateway/tests/TestTls.h"
#include "common/testing/TempDir.h"

using namespace tiklo::gateway;

namespace {

// Framed once and reused, so both servers receive byte-identical requests.
const std::string kRequest = tiklo::posclient::Frame(R"({"Cmd":"Status","TikloTRID":"B1","TikloMode":"N"})");
// Set in main before any benchmark runs; the benchmark functions only read them.
int g_gatewayPort = 0;
int g_plainPort = 0;

// Answers each request with a Ready status that echoes its TikloTRID and TikloMode. `replier` must
// be set before the server delivers events.
struct StatusSink : ISslEventSink {
  CPosReplier* replier = nullptr;
  void OnSslEvent(CSslClientSocket* client, const std::string& payload) override {
    PaymentValues pay;
    CPosRequest req(pay);
    req.ParseRequest(payload);
    replier->SendStatus(client, StatusKind::Ready, req.GetField(kFieldTikloTRID), req.GetField(kFieldTikloMode));
  }
};

// The listener on its own thread's event loop.
class GatewayThread {
 public:
  // The server, replier and sink are created inside the worker thread, so they belong to that
  // thread's event loop. The constructor polls every 5 ms until the thread has published its port
  // and loop.
  explicit GatewayThread(const GatewaySettings& settings) {
    thread_ = QThread::create([this, settings] {
      CSslServerSocket server;
      CPosReplier replier(server);
      StatusSink sink;
      sink.replier = &replier;
      server.SetEventSink(&sink);
      StartOptions options;
      options.settings = settings;
      options.portArgument = 0;
      port_ = server.Start(options).port;
      QEventLoop loop;
      loop_ = &loop;
      // Set last, so once the constructor sees it, port_ and loop_ already hold their values.
      ready_ = true;
      loop.exec();
      server.Stop();
    });
    thread_->start();
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~GatewayThread() {
    // Queued so that quit runs on the loop's own thread; wait() then lets the server stop before
    // the QThread is deleted.
    QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
    thread_->wait();
    delete thread_;
  }
  int Port() const { return port_; }

 private:
  QThread* thread_ = nullptr;
  QEventLoop* loop_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<int> port_{0};
};

// One blocking OpenSSL server answering every request with the same record.
class PlainTlsServer {
 public:
  // The loopback socket is bound with port zero (a{} zeroes it), so the kernel picks a free port,
  // which getsockname reads back. The serving thread starts last, after every member it uses is
  // set.
  PlainTlsServer(const GatewaySettings& settings, std::string record) : record_(std::move(record)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_default_passwd_cb_userdata(ctx_, const_cast<char*>(tiklo::gateway::test::kTestPass));
    SSL_CTX_use_certificate_file(ctx_, settings.certFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, settings.keyFile.c_str(), SSL_FILETYPE_PEM);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 5);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PlainTlsServer() {
    // stop_ is set before the wake-up connection, so the accept that returns for it sees the flag
    // and leaves the loop. The join comes before the listening socket is closed.
    stop_ = true;
    tiklo::posclient::ClientOptions o;
    o.port = port_;
    o.timeoutMs = 1000;
    tiklo::posclient::Send(o, {});  // wakes the accept
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  int Port() const { return port_; }

 private:
  // Serves one connection at a time. It reads until the ]JSON_END marker arrives or a read fails,
  // then sends the fixed record whatever was asked and closes TLS and TCP.
  void Serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      if (stop_) {
        ::close(c);
        break;
      }
      // Disables Nagle so the reply is not held back waiting for more data.
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        std::string got;
        char buf[4096];
        int n;
        while (got.find("]JSON_END") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0) got.append(buf, n);
        SSL_write(ssl, record_.data(), static_cast<int>(record_.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }
  SSL_CTX* ctx_;
  int fd_;
  int port_ = 0;
  std::string record_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A reply of any length other than kReplyBytes stops the run, reporting the size and the client's
// error text.
void RoundTrips(benchmark::State& state, int port) {
  tiklo::posclient::ClientOptions o;
  o.port = port;
  for (auto _ : state) {
    auto ex = tiklo::posclient::Send(o, {kRequest});
    if (ex.bytes.size() != kReplyBytes) {
      state.SkipWithError(("reply of " + std::to_string(ex.bytes.size()) + " bytes: " + ex.error).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GatewayStatus(benchmark::State& state) { RoundTrips(state, g_gatewayPort); }
void BM_PlainTlsStatus(benchmark::State& state) { RoundTrips(state, g_plainPort); }
// Real time, because the server work runs on other threads and this thread's CPU time would miss
// it.
BENCHMARK(BM_GatewayStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainTlsStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  tiklo::test::TempDir dir;
  auto files = tiklo::gateway::test::WriteTlsFiles(dir.path());
  GatewaySettings settings = tiklo::gateway::test::SettingsFor(files);

  std::string record = BuildReply(StatusJson(StatusKind::Ready, "B1", ""), "N", "B1");
  // Padded with NUL bytes to kReplyBytes, the exact length RoundTrips requires from both servers.
  record.resize(kReplyBytes, '\0');
  // Both servers start before the benchmark library is initialised and are destroyed after
  // Shutdown, in reverse order, while the certificate folder still exists.
  GatewayThread gateway(settings);
  PlainTlsServer plain(settings, record);
  g_gatewayPort = gateway.Port();
  g_plainPort = plain.Port();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
