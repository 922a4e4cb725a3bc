#pragma once
// The payment-server simulator: an HTTPS server on a loopback address with
// every endpoint of the payment server API, its own test PKI, a journal of
// every request and per-endpoint misbehaviour for tests.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/payserver/SimCertificates.h"
#include "sim/payserver/SimState.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace tiklo::sim {

inline constexpr int kDefaultPort = 32443;

// How an endpoint answers.
enum class Mode {
  Normal,       // the simulator's own answer
  Error,        // {"resultCode": code, "message": text} with the given HTTP status
  Silent,       // nothing for `delayMs` (default: the silent limit), then the head only
  Late,         // the normal answer after `delayMs`
  InvalidJson,  // a body that is not JSON
  CloseEarly,   // the head and half of the normal answer, then the connection is closed
  Large,        // the normal answer padded to `size` bytes
};
std::optional<Mode> ModeFromName(const std::string& name);
const char* ModeName(Mode mode);

struct Behaviour {
  Mode mode = Mode::Normal;
  int resultCode = 9999;
  std::string message = "시뮬레이터 오류";
  int httpStatus = 200;
  int delayMs = 0;
  size_t size = 40000;
  int times = -1;  // how many requests it applies to; -1: until changed
};

struct RecordedRequest {
  std::string time;     // ISO 8601 UTC with milliseconds
  long long epochMs = 0;
  std::string method;
  std::string path;
  std::string version;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string Header(const std::string& lowerName) const;
};

struct SimOptions {
  std::string host = "127.0.0.1";
  int port = kDefaultPort;  // 0: any free port
  std::string certDir;      // where ca.pem, server.pem and server.key are written
  std::vector<std::string> certHosts = kDefaultCertHosts;
  std::string journalPath;  // JSON lines; empty: memory only
  std::string filesDir;     // served under /files/; empty: none
  int silentLimitMs = 60000;
};

class PaySimulator {
 public:
  explicit PaySimulator(SimOptions options);
  ~PaySimulator();
  PaySimulator(const PaySimulator&) = delete;
  PaySimulator& operator=(const PaySimulator&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();
  int Port() const { return port_; }
  std::string BaseUrl() const;
  const PkiFiles& Pki() const { return pki_; }

  void SetBehaviour(const std::string& path, const Behaviour& behaviour);
  void ClearBehaviours();

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
  void ClearRequests();

  SimState& State() { return state_; }

 private:
  void Install();
  void Record(const httplib::Request& req);
  std::optional<Behaviour> TakeBehaviour(const std::string& path);
  bool SleepUnlessStopped(int ms);
  void HandleControl(const httplib::Request& req, httplib::Response& res);

  SimOptions options_;
  PkiFiles pki_;
  SimState state_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, Behaviour> behaviours_;
  std::vector<RecordedRequest> requests_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

}  // namespace tiklo::sim
