#pragma once
// CSslClient: one TLS connection per request to the payment server, the
// update server and the log endpoints. libcurl (OpenSSL underneath) makes the
// connection and checks the server: the certificate always against the
// system's trusted roots plus an optional extra CA file, and the host name;
// TLS 1.2 at least, SNI sent, a bounded connect. The request text itself is
// written from fixed templates and the answer is read raw, as the peers expect.
//
// No Qt here: the asynchronous answer is handed to a callback on the reader
// thread; the UI side marshals it to its own thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "agent/server/https/HttpText.h"

namespace tiklo {

class CQDNThread;

struct TlsOptions {
  std::string caFile;          // extra trusted CA file (PEM); empty: system roots only
  int connectTimeoutMs = 10000;  // TCP connect and TLS handshake together
};
// The options new clients start with (set once at program start from the settings).
void SetDefaultTlsOptions(const TlsOptions& options);
TlsOptions DefaultTlsOptions();

// Receive time-outs of the operations: the longest wait for the next bytes.
struct ReceiveTimeouts {
  int exchangeMs = 20000;  // the updater uses 5,000
  int sendOnlyMs = 1000;
  int asyncMs = 30000;
  int downloadMs = 5000;
  int webPostMs = 40000;  // whole request of WebPost
};

// Result of an asynchronous exchange, handed to the receive callback.
struct AsyncAnswer {
  std::uint64_t id = 0;  // the id SendAsync returned
  int received = 0;      // 1 something was received, 0 nothing
  std::string text;      // the body of the answer (empty without a complete head)
};
using ReceiveCallback = std::function<void(const AsyncAnswer&)>;

class CSslClient {
 public:
  // `withReader`: the shared instance with the reader thread for SendAsync.
  explicit CSslClient(bool withReader = false);
  ~CSslClient();
  CSslClient(const CSslClient&) = delete;
  CSslClient& operator=(const CSslClient&) = delete;

  void SetTlsOptions(const TlsOptions& options);
  const TlsOptions& Tls() const { return tls_; }
  void SetTimeouts(const ReceiveTimeouts& timeouts) { timeouts_ = timeouts; }
  const ReceiveTimeouts& Timeouts() const { return timeouts_; }

  // 1 when connected and the request written; `response` gets the answer body
  // and is left untouched when the answer has no complete head.
  int Exchange(int contentKind, const std::string& url, const std::string& body, std::string& response);
  // 1 when the request was written; reads nothing.
  int SendOnly(int contentKind, const std::string& url, const std::string& body);
  // Connects and writes the request; the reader thread reads the answer (until
  // the server closes or the body is complete) and calls `onReceive` with it.
  // Returns the exchange id (> 0), or 0 when nothing could be sent. A newer
  // SendAsync or CancelAsync drops an older exchange: its callback never runs.
  std::uint64_t SendAsync(ReceiveCallback onReceive, int contentKind, const std::string& url,
                          const std::string& body);
  // Gives up an asynchronous exchange. After the return its callback will not
  // be called (a callback already running has finished).
  void CancelAsync(std::uint64_t id);
  bool HasReader() const { return static_cast<bool>(reader_); }

  // The body of the last asynchronous answer.
  std::string GetResponseText() const;
  void ClearResponseText();

  // 1 when the whole file (status 200, all of Content-Length or up to the
  // server's close when there is none) was written to `path`; otherwise 0 and
  // no partial file is left.
  int DownloadFile(const std::string& url, const std::string& path);
  // Fire-and-forget HTTP request (POST with a JSON body, or GET); 1 when sent.
  int WebPost(bool isPost, const std::string& url, const std::string& body);

 private:
  struct Job;
  int ReaderLoop(CQDNThread& self);
  void RunJob(Job& job);

  TlsOptions tls_;
  ReceiveTimeouts timeouts_;

  mutable std::mutex textMutex_;
  std::string responseText_;

  // Hand-over between SendAsync and the reader thread.
  std::mutex jobMutex_;
  std::condition_variable jobCv_;
  std::unique_ptr<Job> pending_;
  std::shared_ptr<Job> running_;
  std::uint64_t lastId_ = 0;
  std::mutex callbackMutex_;  // held while a callback runs; CancelAsync waits on it
  std::unique_ptr<CQDNThread> reader_;
};

}  // namespace tiklo
