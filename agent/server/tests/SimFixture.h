/*
 * SimServer owns a temporary folder and a simulator. The constructor configures and starts the
 * simulator and records whether it started, and the destructor stops it. Accessors give its URLs,
 * journal path and client TLS options that trust the simulator's CA. WaitFor polls a condition
 * every 10 ms until a deadline.
 */
#pragma once
// Starts the payment-server simulator in this process on a free loopback
// port, with its test PKI in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/server/https/SslClient.h"
#include "common/testing/TempDir.h"
#include "sim/payserver/PaySimulator.h"

namespace tiklo::test {

class SimServer {
 public:
  // Port 0 lets the system choose a free port. A failed start only fails an expectation, so the
  // object is still built and the destructor still calls Stop.
  explicit SimServer(std::vector<std::string> certHosts = sim::kDefaultCertHosts, std::string filesDir = {}) {
    sim::SimOptions o;
    o.port = 0;
    o.certDir = dir_.file("pki");
    o.certHosts = std::move(certHosts);
    o.filesDir = std::move(filesDir);
    o.journalPath = dir_.file("journal.jsonl");
    o.silentLimitMs = 5000;
    sim_ = std::make_unique<sim::PaySimulator>(o);
    std::string error;
    started_ = sim_->Start(&error);
    EXPECT_TRUE(started_) << error;
  }
  ~SimServer() { sim_->Stop(); }

  bool Started() const { return started_; }
  sim::PaySimulator& Sim() { return *sim_; }
  std::string Base() const { return sim_->BaseUrl(); }
  std::string Url(const std::string& path) const { return sim_->BaseUrl() + path; }
  std::string Journal() const { return dir_.file("journal.jsonl"); }
  // The client trusts the simulator's own CA certificate, so its test certificates pass
  // verification.
  TlsOptions Tls() const {
    TlsOptions t;
    t.caFile = sim_->Pki().caCert;
    t.connectTimeoutMs = 5000;
    return t;
  }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  // Members are destroyed in reverse order, so the simulator is released before the temporary
  // folder.
  std::unique_ptr<sim::PaySimulator> sim_;
  bool started_ = false;
};

// Waits (bounded) until `done` holds.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is checked before the deadline, so a condition that is already true returns at
  // once. After the deadline passes the function returns false.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tiklo::test
