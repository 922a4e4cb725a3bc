/*
 * Makes HTTP(S) requests on top of libcurl in two ways. For Exchange, SendOnly, SendAsync and
 * DownloadFile, a Connection uses curl in connect-only mode to get a verified TLS (or TCP) socket,
 * then writes a prebuilt request text and reads raw bytes with poll-based waits. WebPost instead
 * lets curl run a whole request itself. Every path passes through ApplyTlsChecks. New clients copy
 * the process-wide default TLS options at construction. Asynchronous exchanges pass through a
 * pending/running pair guarded by jobMutex_. A reader thread reads each answer and then, holding
 * callbackMutex_, stores the body and calls the callback.
 */
#include "agent/server/https/SslClient.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/QDNThread.h"
#include "common/SimpleLog.h"

namespace tiklo {

namespace {

// Guards g_defaultTls, which each CSslClient copies once in its constructor.
std::mutex g_defaultMutex;
TlsOptions g_defaultTls;

// call_once makes curl_global_init run once even when several threads connect at the same time. A
// failure is only logged, and later curl calls report their own errors.
void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      TLOG(LOG_ERROR, "Could not initialize the OpenSSL library");
  });
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string object;  // path and query as written
  long port = 0;
};

std::optional<UrlParts> SplitUrl(const std::string& url) {
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr, *query = nullptr;
    curl_url_get(h, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(h, CURLUPART_HOST, &host, 0);
    curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    curl_url_get(h, CURLUPART_PATH, &path, 0);
    curl_url_get(h, CURLUPART_QUERY, &query, 0);
    if (scheme && host && port) {
      UrlParts p;
      p.scheme = scheme;
      p.host = host;
      p.port = std::strtol(port, nullptr, 10);
      // A URL without a path still gets "/" so the request line is well formed.
      p.object = path ? path : "/";
      if (query) p.object += std::string("?") + query;
      if (p.scheme == "http" || p.scheme == "https") out = p;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
    curl_free(query);
  }
  curl_url_cleanup(h);
  return out;
}

// Adds the configured CA file to the store that already holds the system roots.
CURLcode AddCaFile(CURL*, void* sslctx, void* userptr) {
  // userptr is the caFile string handed to ApplyTlsChecks; it must live until curl has finished
  // the handshake of that handle.
  const auto* path = static_cast<const std::string*>(userptr);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  if (!store || X509_STORE_load_file(store, path->c_str()) != 1) {
    TLOG(LOG_ERROR, "[CSslClient] CA file not loaded [%s]", path->c_str());
    ERR_clear_error();
  }
  return CURLE_OK;
}

// The checks every connection gets; there is no way to turn them off.
void ApplyTlsChecks(CURL* curl, const std::string& caFile, int connectTimeoutMs, char* errorBuffer) {
  // NOSIGNAL stops libcurl from using signals for its time-outs, which matters in a multi-threaded
  // program.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes curl check that the certificate names the host, on top of the chain check of
  // VERIFYPEER.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // A cache time-out of 0 keeps curl from reusing a cached CA store, so each handshake builds its
  // store anew and the SSL_CTX callback runs on a fresh store.
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // The SSL_CTX hook is installed only when an extra CA file is configured; otherwise the system
  // roots alone decide.
  if (!caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&caFile));
  }
}

// Every failure code is zero or negative, so any positive Read result is a byte count.
enum ReadResult : long { kReadClosed = 0, kReadError = -1, kReadTimeout = -2, kReadCancelled = -3 };

// One TLS (or plain TCP) connection on which we write and read raw HTTP text.
class Connection {
 public:
  ~Connection() { Close(); }

  // CONNECT_ONLY makes curl_easy_perform stop once TCP and, for https, the TLS handshake are done.
  // The caller then talks through curl_easy_send and curl_easy_recv. Open calls Close first, so a
  // Connection can be reopened.
  bool Open(const std::string& url, const TlsOptions& tls) {
    Close();
    CurlGlobalInit();
    auto parts = SplitUrl(url);
    if (!parts) {
      TLOG(LOG_ERROR, "Error: Cannot resolve hostname");
      TLOG(LOG_ERROR, "[CSslClient] bad url [%s]", url.c_str());
      return false;
    }
    url_ = *parts;
    // Kept as a member because AddCaFile receives a pointer to this string, not a copy.
    caFile_ = tls.caFile;
    curl_ = curl_easy_init();
    if (!curl_) {
      TLOG(LOG_ERROR, "Unable to create a new SSL context structure");
      return false;
    }
    // Cleared so that LogConnectFailure can tell whether curl wrote its own detail for this
    // attempt.
    errorBuffer_[0] = '\0';
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CONNECT_ONLY, 1L);
    // An empty proxy string makes libcurl skip any proxy, including one set through environment
    // variables.
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");  // a direct connection, as the socket path always was
    ApplyTlsChecks(curl_, caFile_, tls.connectTimeoutMs, errorBuffer_);
    CURLcode rc = curl_easy_perform(curl_);
    if (rc != CURLE_OK) {
      LogConnectFailure(rc);
      Close();
      return false;
    }
    curl_socket_t sock = CURL_SOCKET_BAD;
    // The raw socket is needed only for poll in WaitSocket; the bytes themselves still go through
    // curl so TLS is applied.
    if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &sock) != CURLE_OK || sock == CURL_SOCKET_BAD) {
      TLOG(LOG_ERROR, "socket(AF_INET,SOCK_STREAM, 0)) == INVALID_SOCKET");
      Close();
      return false;
    }
    sock_ = sock;
    return true;
  }

  bool WriteAll(std::string_view data, int timeoutMs) {
    if (!curl_) return false;
    // One deadline covers the whole write. Partial sends loop without waiting, and only
    // CURLE_AGAIN waits for writability.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!data.empty()) {
      size_t sent = 0;
      CURLcode rc = curl_easy_send(curl_, data.data(), data.size(), &sent);
      if (rc == CURLE_OK) {
        data.remove_prefix(sent);
        continue;
      }
      if (rc != CURLE_AGAIN || !WaitSocket(POLLOUT, deadline, nullptr)) {
        TLOG(LOG_ERROR, "[CSslClient] SSL_write Error [%d]", static_cast<int>(rc));
        return false;
      }
    }
    return true;
  }

  // Bytes read (> 0), or one of the ReadResult values.
  long Read(char* buf, size_t cap, int timeoutMs, const std::atomic<bool>* cancel) {
    if (!curl_) return kReadError;
    // The deadline is per call, so a caller that loops over Read waits up to timeoutMs for each
    // chunk, not for the whole answer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (cancel && cancel->load()) return kReadCancelled;
      size_t n = 0;
      CURLcode rc = curl_easy_recv(curl_, buf, cap, &n);
      // When the peer has closed, curl_easy_recv returns CURLE_OK with n == 0, which the caller
      // sees as kReadClosed.
      if (rc == CURLE_OK) return static_cast<long>(n);
      if (rc != CURLE_AGAIN) return kReadError;
      if (std::chrono::steady_clock::now() >= deadline) return kReadTimeout;
      // The result is ignored; the deadline check above ends the loop on the next pass, and a set
      // cancel flag is caught at its top.
      WaitSocket(POLLIN, deadline, cancel);
    }
  }

  // Can be called repeatedly. It is also reached through the destructor and after each failed Open
  // step.
  void Close() {
    if (curl_) curl_easy_cleanup(curl_);
    curl_ = nullptr;
    sock_ = CURL_SOCKET_BAD;
  }

  const UrlParts& Url() const { return url_; }

 private:
  // Waits for the socket at most until the deadline, in slices so that a
  // cancel is seen soon. False when the deadline passed.
  bool WaitSocket(short events, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel) {
    for (;;) {
      // Polls in slices of at most 100 ms. With 250 ms left, that is 100, 100 and then 50 ms, and
      // cancel is checked before each slice.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (cancel && cancel->load()) return true;
      pollfd p{sock_, events, 0};
      int slice = static_cast<int>(std::min<long long>(left.count(), 100));
      int r = ::poll(&p, 1, slice);
      // A poll error counts as ready, so the next send or recv call surfaces the failure instead
      // of the wait hiding it.
      if (r != 0) return true;  // ready, or an error that the next call reports
    }
  }

  // The first log line names the kind of failure. The last adds host:port and curl's own text,
  // preferring the error buffer when curl filled it.
  void LogConnectFailure(CURLcode rc) {
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
        TLOG(LOG_ERROR, "Error: Cannot resolve hostname");
        break;
      case CURLE_COULDNT_CONNECT:
        TLOG(LOG_ERROR, "connect ERROR");
        break;
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
        TLOG(LOG_ERROR, "Error: Could not get a certificate");
        break;
      case CURLE_OPERATION_TIMEDOUT:
        TLOG(LOG_ERROR, "connect ERROR");
        break;
      default:
        TLOG(LOG_ERROR, "%s, %d", "Error: Could not build a SSL session", static_cast<int>(rc));
        break;
    }
    TLOG(LOG_ERROR, "[CSslClient] %s:%ld %s", url_.host.c_str(), url_.port,
         errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc));
  }

  CURL* curl_ = nullptr;
  curl_socket_t sock_ = CURL_SOCKET_BAD;
  UrlParts url_;
  std::string caFile_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// The read chunk sizes of each operation; a single Read never returns more than its buffer holds.
constexpr size_t kExchangeBuffer = 10000;
constexpr size_t kAsyncBuffer = 30000;
constexpr size_t kDownloadBuffer = 30000;
// Upper bound on bytes DownloadFile gathers while looking for the end of the head.
constexpr size_t kMaxHeadBytes = 65536;

// Reports every byte as consumed so curl does not abort the transfer; the answer body of WebPost
// is dropped.
size_t WriteDiscard(char*, size_t size, size_t nmemb, void*) { return size * nmemb; }

}  // namespace

// Affects only clients constructed afterwards, since each client copies the options in its
// constructor.
void SetDefaultTlsOptions(const TlsOptions& options) {
  std::lock_guard<std::mutex> lock(g_defaultMutex);
  g_defaultTls = options;
}

TlsOptions DefaultTlsOptions() {
  std::lock_guard<std::mutex> lock(g_defaultMutex);
  return g_defaultTls;
}

// Shared between SendAsync, CancelAsync and the reader thread. cancelled is atomic because Read
// and WaitSocket poll it on the reader thread while other threads set it.
struct CSslClient::Job {
  std::uint64_t id = 0;
  std::unique_ptr<Connection> conn;
  ReceiveCallback onReceive;
  int timeoutMs = 30000;
  std::atomic<bool> cancelled{false};
};

// Without withReader there is no thread, and SendAsync always returns 0. If the thread fails to
// start, reader_ is reset, with the same effect.
CSslClient::CSslClient(bool withReader) : tls_(DefaultTlsOptions()) {
  if (!withReader) return;
  reader_ = std::make_unique<CQDNThread>([this](CQDNThread& self, void*) { return ReaderLoop(self); });
  if (reader_->Start(nullptr) != 1) {
    TLOG(LOG_ERROR, "[StReadThreadProc] m_pReadThread is NULL !!!");
    reader_.reset();
  }
}

// A pending job is dropped and a running one cancelled before the thread is stopped, so the
// reader's current Read returns within about one 100 ms poll slice.
CSslClient::~CSslClient() {
  if (!reader_) return;
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    pending_.reset();
    if (running_) running_->cancelled = true;
  }
  jobCv_.notify_all();
  reader_->Stop();
  reader_.reset();
}

// Not locked. It only affects connections opened after the call.
void CSslClient::SetTlsOptions(const TlsOptions& options) { tls_ = options; }

// Reads until the server closes, an error, or exchangeMs without new bytes. Returns 1 in all three
// cases once the request was written, so a time-out still counts as success here.
int CSslClient::Exchange(int contentKind, const std::string& url, const std::string& body, std::string& response) {
  Connection conn;
  if (!conn.Open(url, tls_)) return 0;
  std::string request = https::BuildPostRequest(contentKind, conn.Url().object, conn.Url().host, body);
  if (!conn.WriteAll(request, timeouts_.exchangeMs)) return 0;
  std::string collected;
  std::string buf(kExchangeBuffer, '\0');
  long n;
  while ((n = conn.Read(buf.data(), buf.size(), timeouts_.exchangeMs, nullptr)) > 0) collected.append(buf.data(), n);
  if (n == kReadTimeout) TLOG(LOG_DEBUG, "[Exchange] receive time-out after [%zu] bytes", collected.size());
  if (auto answer = https::BodyAfterHead(collected)) response = std::move(*answer);
  return 1;
}

int CSslClient::SendOnly(int contentKind, const std::string& url, const std::string& body) {
  Connection conn;
  if (!conn.Open(url, tls_)) return 0;
  std::string request = https::BuildPostRequest(contentKind, conn.Url().object, conn.Url().host, body);
  return conn.WriteAll(request, timeouts_.sendOnlyMs) ? 1 : 0;
}

// Connecting and writing happen on the caller's thread; only reading the answer is handed to the
// reader thread.
std::uint64_t CSslClient::SendAsync(ReceiveCallback onReceive, int contentKind, const std::string& url,
                                    const std::string& body) {
  if (!reader_) {
    TLOG(LOG_ERROR, "[StReadThreadProc] m_pReadThread is NULL !!!");
    return 0;
  }
  auto job = std::make_unique<Job>();
  job->conn = std::make_unique<Connection>();
  // On a failed connect or write, nothing is queued and the current running or pending exchange is
  // left as it was.
  if (!job->conn->Open(url, tls_)) return 0;
  std::string request = https::BuildPostRequest(contentKind, job->conn->Url().object, job->conn->Url().host, body);
  if (!job->conn->WriteAll(request, timeouts_.asyncMs)) return 0;
  job->onReceive = std::move(onReceive);
  job->timeoutMs = timeouts_.asyncMs;
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    // Ids start at 1 and only grow, so 0 is free to mean failure.
    id = ++lastId_;
    job->id = id;
    // Replacing pending_ destroys any older job that had not started yet, closing its connection
    // through the Connection destructor.
    if (running_) running_->cancelled = true;  // only one exchange at a time: the newest wins
    pending_ = std::move(job);
  }
  jobCv_.notify_all();
  return id;
}

// Must not be called from inside this client's receive callback: that thread already holds
// callbackMutex_, and locking a std::mutex twice on one thread is undefined.
void CSslClient::CancelAsync(std::uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    // Pending and running are both checked because the id may be in either state at the moment of
    // the call.
    if (pending_ && pending_->id == id) pending_.reset();
    if (running_ && running_->id == id) running_->cancelled = true;
  }
  // A callback of that exchange that is running right now finishes first.
  std::lock_guard<std::mutex> wait(callbackMutex_);
}

std::string CSslClient::GetResponseText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return responseText_;
}

void CSslClient::ClearResponseText() {
  std::lock_guard<std::mutex> lock(textMutex_);
  responseText_.clear();
}

// wait_for with 100 ms bounds how long a stop request can go unseen. running_ is a shared_ptr so
// other threads can set cancelled while RunJob uses the job outside the lock.
int CSslClient::ReaderLoop(CQDNThread& self) {
  try {
    while (!self.StopRequested()) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(jobMutex_);
        jobCv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return pending_ != nullptr; });
        if (pending_) {
          running_ = std::shared_ptr<Job>(std::move(pending_));
          job = running_;
        }
      }
      if (!job) continue;
      RunJob(*job);
      std::lock_guard<std::mutex> lock(jobMutex_);
      // Cleared once the job is done, so a later CancelAsync of that id finds nothing to cancel.
      if (running_ == job) running_.reset();
    }
  } catch (...) {
    TLOG(LOG_ERROR, "[StReadThreadProc] Unknown Exception Occured !!!");
    return -1;
  }
  return 0;
}

// Takes "\r\n\r\n" to start at headEnd and the body at headEnd + 4. With headEnd 40, 60 bytes in
// hand and Content-Length 20, 16 body bytes have arrived and reading continues.
void CSslClient::RunJob(Job& job) {
  std::string collected;
  std::string buf(kAsyncBuffer, '\0');
  long n = 0;
  // Until the server closes, the body is complete, nothing comes within the
  // time-out, or the exchange is given up.
  for (;;) {
    n = job.conn->Read(buf.data(), buf.size(), job.timeoutMs, &job.cancelled);
    if (n <= 0) break;
    collected.append(buf.data(), n);
    size_t headEnd = https::HeadEnd(collected);
    if (headEnd != std::string::npos) {
      auto length = https::ContentLength(std::string_view(collected).substr(0, headEnd + 4));
      if (length && collected.size() - (headEnd + 4) >= static_cast<size_t>(*length)) break;
    }
  }
  // The connection is closed before any callback, so a callback that sends again never finds this
  // socket still open.
  job.conn->Close();
  // A quick check without the lock skips building the answer; the second check below is the one
  // that counts.
  if (job.cancelled) {
    TLOG(LOG_DEBUG, "[StReadThreadProc] answer of exchange [%llu] dropped", static_cast<unsigned long long>(job.id));
    return;
  }
  AsyncAnswer answer;
  answer.id = job.id;
  // 1 as soon as any byte came, even if the head never completed and text stays empty.
  answer.received = collected.empty() ? 0 : 1;
  if (auto text = https::BodyAfterHead(collected)) answer.text = std::move(*text);
  std::lock_guard<std::mutex> lock(callbackMutex_);
  // Checked again under callbackMutex_: a CancelAsync that set the flag before this point now
  // makes the callback not run at all.
  if (job.cancelled) return;
  {
    std::lock_guard<std::mutex> textLock(textMutex_);
    responseText_ = answer.text;
  }
  if (job.onReceive) job.onReceive(answer);
}

// Reads the head, accepts only status 200 with no transfer encoding other than identity, then
// streams the body into path + ".part" and renames it onto path only when it is complete.
int CSslClient::DownloadFile(const std::string& url, const std::string& path) {
  Connection conn;
  if (!conn.Open(url, tls_)) return 0;
  if (!conn.WriteAll(https::BuildDownloadRequest(conn.Url().object, conn.Url().host), timeouts_.downloadMs)) return 0;

  std::string collected;
  std::string buf(kDownloadBuffer, '\0');
  size_t headEnd = std::string::npos;
  long n = 0;
  // A head that has not ended within kMaxHeadBytes, or before close or time-out, fails the
  // download below.
  while (headEnd == std::string::npos && collected.size() < kMaxHeadBytes) {
    n = conn.Read(buf.data(), buf.size(), timeouts_.downloadMs, nullptr);
    if (n <= 0) break;
    collected.append(buf.data(), n);
    headEnd = https::HeadEnd(collected);
  }
  std::string head = headEnd == std::string::npos ? collected : collected.substr(0, headEnd + 4);
  TLOG(LOG_TRACE, "bytes : %d buf : %s", static_cast<int>(head.size()), head.c_str());
  auto status = https::StatusCode(head);
  if (headEnd == std::string::npos || !status || *status != 200) {
    TLOG(LOG_ERROR, "SSL_read Update File Not Exist!!");
    return 0;
  }
  // A chunked body would otherwise be written to the file with its chunk framing in it.
  if (auto te = https::HeaderValue(head, "Transfer-Encoding"); te && *te != "identity") {
    TLOG(LOG_ERROR, "[DownloadFile] unsupported Transfer-Encoding [%s]", te->c_str());
    return 0;
  }
  auto total = https::ContentLength(head);
  TLOG(LOG_INFO, "Content-Length[%s]", total ? std::to_string(*total).c_str() : "");

  std::string partPath = path + ".part";
  FILE* file = std::fopen(partPath.c_str(), "wb");
  if (!file) {
    TLOG(LOG_ERROR, "[DownloadFile] cannot create [%s]", partPath.c_str());
    return 0;
  }
  long long received = 0;
  bool ok = true;
  auto writeBytes = [&](const char* data, size_t size) {
    // Clips writes to Content-Length. With total 100, received 90 and a 30-byte chunk, only 10
    // bytes are written.
    if (total) size = static_cast<size_t>(std::min<long long>(size, *total - received));
    if (size && std::fwrite(data, 1, size, file) != size) ok = false;
    received += static_cast<long long>(size);
  };
  // Body bytes that came with the head belong to the file.
  writeBytes(collected.data() + headEnd + 4, collected.size() - (headEnd + 4));
  bool closed = false;
  // Stops as soon as Content-Length bytes have arrived, without waiting for the server to close.
  while (ok && !(total && received >= *total)) {
    n = conn.Read(buf.data(), buf.size(), timeouts_.downloadMs, nullptr);
    if (n == kReadClosed) {
      closed = true;
      break;
    }
    if (n < 0) {
      TLOG(LOG_ERROR, "%s nRcvLen[%lld] bytes[%ld]", "[실패] SSL_read Error", received, n);
      ok = false;
      break;
    }
    writeBytes(buf.data(), static_cast<size_t>(n));
  }
  if (std::fclose(file) != 0) ok = false;
  // Content-Length was given but the server closed early.
  if (ok && total && received != *total) {
    TLOG(LOG_ERROR, "%s nTotLen[%lld] nRcvLen[%lld]", "[실패] SSL_read short download", *total, received);
    ok = false;
  }
  // Without Content-Length, only the server closing marks the end; a time-out or read error leaves
  // the download failed.
  if (ok && !total && !closed) ok = false;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(partPath, path, ec);
    if (ec) {
      TLOG(LOG_ERROR, "[DownloadFile] cannot rename to [%s]", path.c_str());
      ok = false;
    }
  }
  if (!ok) {
    // On any failure the partial file is removed, so path never holds a half download.
    std::filesystem::remove(partPath, ec);
    return 0;
  }
  TLOG(LOG_TRACE, "%s - nTotLen[%lld] nRcvLen[%lld]", "[성공] SSL_read", total ? *total : received, received);
  return 1;
}

// Unlike the other operations, curl runs the whole request here. The answer body is discarded, and
// only curl's own result decides the return value.
int CSslClient::WebPost(bool isPost, const std::string& url, const std::string& body) {
  auto parts = SplitUrl(url);
  if (!parts) return 0;
  CurlGlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  ApplyTlsChecks(curl, tls_.caFile, tls_.connectTimeoutMs, errorBuffer);
  // The whole request, connect included, must finish within webPostMs.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.webPostMs));
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_REFERER, "text/*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteDiscard);
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  // A header with nothing after the colon makes curl omit its default Accept header.
  headers = curl_slist_append(headers, "Accept:");
  if (isPost) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // POSTFIELDSIZE is set before COPYPOSTFIELDS so curl copies exactly body.size() bytes, which
    // means body need not outlive the call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK)
    TLOG(LOG_ERROR, "[WebPost] %s", errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
  // The header list is freed only after curl_easy_perform, since curl reads it during the
  // transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK ? 1 : 0;
}

}  // namespace tiklo
