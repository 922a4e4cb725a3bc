// The HTTPS client against the payment-server simulator over real TLS.
#include "agent/server/https/SslClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "agent/server/tests/SimFixture.h"
#include "sim/payserver/SimCertificates.h"

namespace tiklo {
namespace {

using test::SimServer;
using test::WaitFor;

// Endpoint paths on the simulator; behaviours and recorded requests are looked up by these paths.
const char* kDongleStatus = "/pos/v1/dongleStatus";
const char* kServices = "/pos/v3/services";

// Gives the client the simulator's TLS options so its test CA verifies the handshake. The reader
// flag decides whether the instance can run SendAsync, as AsyncNeedsTheReaderInstanceAndAServer
// shows.
std::unique_ptr<CSslClient> ClientFor(SimServer& s, bool reader = false) {
  auto c = std::make_unique<CSslClient>(reader);
  c->SetTlsOptions(s.Tls());
  return c;
}

// Reads the file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects asynchronous answers.
struct AnswerBox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<AsyncAnswer> answers;
  // The callback captures this, so the box must outlive every exchange that can still answer. Each
  // answer is appended under m and wakes any WaitCount.
  ReceiveCallback Callback() {
    return [this](const AsyncAnswer& a) {
      std::lock_guard<std::mutex> l(m);
      answers.push_back(a);
      cv.notify_all();
    };
  }
  bool WaitCount(size_t n) {
    std::unique_lock<std::mutex> l(m);
    // Returns false after 20 seconds, so a lost answer fails the test instead of hanging it.
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return answers.size() >= n; });
  }
};

TEST(SslClient, RequestAsTheServerReceivesIt) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s);
  struct Case {
    int kind;
    const char* contentType;
  };
  const Case cases[] = {{https::kContentForm, "application/x-www-form-urlencoded"}, {https::kContentJson, "application/json"}};
  // The body holds multi-byte UTF-8 text, so the content-length check below proves the length is
  // counted in bytes.
  std::string body = "{\"dongleStatus\":\"똠뷁 TROUBLE\",\"posTid\":\"TK1\"}\n";
  for (const auto& c : cases) {
    s.Sim().ClearRequests();
    std::string response;
    // Exchange returns 1 after a completed round trip. The added query string does not stop the
    // request from being recorded under kDongleStatus.
    ASSERT_EQ(client->Exchange(c.kind, s.Url(kDongleStatus) + "?x=1", body, response), 1);
    EXPECT_NE(response.find("\"resultCode\":0"), std::string::npos) << response;
    auto reqs = s.Sim().RequestsTo(kDongleStatus);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // Exchanges go out as HTTP/1.0, unlike DownloadFile, which uses HTTP/1.1.
    EXPECT_EQ(reqs[0].version, "HTTP/1.0");
    EXPECT_EQ(reqs[0].Header("content-type"), c.contentType);
    EXPECT_EQ(reqs[0].Header("host"), "127.0.0.1");  // the host alone, even with a port in the url
    EXPECT_EQ(reqs[0].Header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(reqs[0].body, body);
  }
  // The journal holds every request as one JSON line with its arrival time.
  std::string journal = ReadFile(s.Journal());
  EXPECT_NE(journal.find("\"path\":\"/pos/v1/dongleStatus\""), std::string::npos);
  EXPECT_NE(journal.find("\"time\":\""), std::string::npos);
}

TEST(SslClient, AnswersAsTheCallerSeesThem) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s);
  ReceiveTimeouts t;
  // 400 ms is far below the silent case's 3000 ms delay, so that case ends by timeout.
  t.exchangeMs = 400;
  client->SetTimeouts(t);
  struct Case {
    const char* name;
    sim::Behaviour behaviour;
    std::function<void(const std::string&)> check;
  };
  sim::Behaviour large{sim::Mode::Large};
  large.size = 40000;
  sim::Behaviour error{sim::Mode::Error};
  error.httpStatus = 500;
  error.resultCode = 2003;
  error.message = "등록되지 않은 단말기입니다";
  sim::Behaviour silent{sim::Mode::Silent};
  silent.delayMs = 3000;
  // Exchange returns 1 in every case, even for an HTTP 500 or silence, so callers must judge the
  // text themselves. The "untouched" sentinel shows that a missing answer leaves response as it
  // was.
  const Case cases[] = {
      {"large answer read whole", large,
       [](const std::string& r) {
         // All 40000 bytes arrive across several reads, ending with the closing brace.
         EXPECT_EQ(r.size(), 40000u);
         EXPECT_EQ(r.back(), '}');
       }},
      {"HTTP error status with a JSON body handed on", error,
       [](const std::string& r) { EXPECT_NE(r.find("\"resultCode\":2003"), std::string::npos) << r; }},
      {"invalid JSON handed on", sim::Behaviour{sim::Mode::InvalidJson},
       [](const std::string& r) { EXPECT_EQ(r.rfind("{\"resultCode\":0", 0), 0u) << r; }},
      {"silence leaves the response untouched", silent,
       [](const std::string& r) { EXPECT_EQ(r, "untouched"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.Sim().SetBehaviour(kServices, c.behaviour);
    std::string response = "untouched";
    EXPECT_EQ(client->Exchange(https::kContentJson, s.Url(kServices), "{}\n", response), 1);
    c.check(response);
  }
}

TEST(SslClient, UnknownContentKindSendsAnEmptyRequest) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s);
  ReceiveTimeouts t;
  t.exchangeMs = 300;
  client->SetTimeouts(t);
  std::string response = "untouched";
  // Kind 7 is neither kContentForm nor kContentJson. Exchange still returns 1 but sends nothing,
  // so the simulator records no request and the sentinel survives.
  EXPECT_EQ(client->Exchange(7, s.Url(kDongleStatus), "{}", response), 1);
  EXPECT_EQ(response, "untouched");
  EXPECT_TRUE(s.Sim().RequestsTo(kDongleStatus).empty());
}

TEST(SslClient, SendOnlyDoesNotWaitForTheAnswer) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  sim::Behaviour silent{sim::Mode::Silent};
  silent.delayMs = 3000;
  s.Sim().SetBehaviour(kDongleStatus, silent);
  auto client = ClientFor(s);
  // Returns 1 once the request is written, although the simulator holds its answer for 3000 ms.
  // WaitFor then polls until the request is recorded.
  EXPECT_EQ(client->SendOnly(https::kContentJson, s.Url(kDongleStatus), "{\"dongleStatus\":\"TROUBLE\"}"), 1);
  EXPECT_TRUE(WaitFor([&] { return s.Sim().RequestsTo(kDongleStatus).size() == 1; }));
}

TEST(SslClient, ServersThatMustBeRefused) {
  SimServer trusted;
  ASSERT_TRUE(trusted.Started());
  SimServer wrongName({"pay.other.example"});
  ASSERT_TRUE(wrongName.Started());
  test::TempDir other;
  sim::PkiFiles otherPki;
  // A second, separate PKI whose CA did not sign the simulator's certificate.
  ASSERT_TRUE(sim::GenerateTestPki(other.file("pki"), sim::kDefaultCertHosts, &otherPki, nullptr));

  struct Case {
    const char* name;
    SimServer* server;
    std::string caFile;
  };
  // Each case must fail during the handshake, before any request is written. Exchange and SendOnly
  // both return 0, the response is untouched and the simulator records nothing.
  const Case cases[] = {
      {"certificate of an unknown CA", &trusted, otherPki.caCert},
      {"system roots only", &trusted, ""},
      {"certificate for another host name", &wrongName, wrongName.Tls().caFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSslClient client;
    client.SetTlsOptions(TlsOptions{c.caFile, 5000});
    std::string response = "untouched";
    EXPECT_EQ(client.Exchange(https::kContentJson, c.server->Url(kDongleStatus), "{}", response), 0);
    EXPECT_EQ(response, "untouched");
    EXPECT_EQ(client.SendOnly(https::kContentJson, c.server->Url(kDongleStatus), "{}"), 0);
    EXPECT_TRUE(c.server->Sim().RequestsTo(kDongleStatus).empty());
  }
  // Nothing listening, and a url that is no http(s) url.
  CSslClient client;
  client.SetTlsOptions(trusted.Tls());
  std::string response;
  // The port is read before Stop, so the URL names a port where nothing listens any more.
  int closedPort = trusted.Sim().Port();
  trusted.Sim().Stop();
  EXPECT_EQ(client.Exchange(https::kContentJson, "https://127.0.0.1:" + std::to_string(closedPort) + "/x", "{}", response), 0);
  EXPECT_EQ(client.Exchange(https::kContentJson, "ftp://127.0.0.1/x", "{}", response), 0);
  EXPECT_EQ(client.Exchange(https::kContentJson, "", "{}", response), 0);
}

TEST(SslClient, AsyncAnswerReachesTheCallbackWhole) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s, true);
  sim::Behaviour large{sim::Mode::Large};
  large.size = 40000;
  s.Sim().SetBehaviour(kServices, large);
  AnswerBox box;
  // A nonzero id means the exchange started; the answer delivered to the callback carries the same
  // id.
  std::uint64_t id = client->SendAsync(box.Callback(), https::kContentJson, s.Url(kServices), "{}\n");
  ASSERT_GT(id, 0u);
  ASSERT_TRUE(box.WaitCount(1));
  EXPECT_EQ(box.answers[0].id, id);
  EXPECT_EQ(box.answers[0].received, 1);
  EXPECT_EQ(box.answers[0].text.size(), 40000u);  // more than three reads of one record each
  // The client also keeps the last async answer text until ClearResponseText empties it.
  EXPECT_EQ(client->GetResponseText(), box.answers[0].text);
  client->ClearResponseText();
  EXPECT_EQ(client->GetResponseText(), "");
}

TEST(SslClient, AsyncSilenceGivesAnEmptyAnswer) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s, true);
  ReceiveTimeouts t;
  // After 300 ms of silence the callback still fires once, with received 0 and empty text, instead
  // of waiting for the simulator's 3000 ms delay.
  t.asyncMs = 300;
  client->SetTimeouts(t);
  sim::Behaviour silent{sim::Mode::Silent};
  silent.delayMs = 3000;
  s.Sim().SetBehaviour(kServices, silent);
  AnswerBox box;
  std::uint64_t id = client->SendAsync(box.Callback(), https::kContentJson, s.Url(kServices), "{}\n");
  ASSERT_GT(id, 0u);
  ASSERT_TRUE(box.WaitCount(1));
  EXPECT_EQ(box.answers[0].id, id);
  EXPECT_EQ(box.answers[0].received, 0);
  EXPECT_EQ(box.answers[0].text, "");
}

TEST(SslClient, AnAnswerGivenUpIsNeverTakenForTheNext) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s, true);
  sim::Behaviour late{sim::Mode::Late};
  late.delayMs = 800;
  s.Sim().SetBehaviour(kServices, late);
  AnswerBox box;
  // Given up explicitly.
  std::uint64_t first = client->SendAsync(box.Callback(), https::kContentJson, s.Url(kServices), "{}\n");
  ASSERT_GT(first, 0u);
  // Cancelling by id means the late answer to the first request must never be delivered.
  client->CancelAsync(first);
  // Replaced by a newer exchange while its answer is still outstanding.
  std::uint64_t second = client->SendAsync(box.Callback(), https::kContentJson, s.Url(kServices), "{}\n");
  ASSERT_GT(second, 0u);
  std::uint64_t third = client->SendAsync(box.Callback(), https::kContentJson, s.Url(kDongleStatus), "{}\n");
  ASSERT_GT(third, 0u);
  // Only the third answer arrives. The cancelled first and the superseded second never reach the
  // callback, though both were sent to the late-answering path.
  ASSERT_TRUE(box.WaitCount(1));
  // The reader handles one exchange at a time, so the earlier ones were
  // settled before this answer was delivered.
  std::lock_guard<std::mutex> l(box.m);
  ASSERT_EQ(box.answers.size(), 1u);
  EXPECT_EQ(box.answers[0].id, third);
  EXPECT_NE(box.answers[0].text.find("\"resultCode\":0"), std::string::npos);
}

TEST(SslClient, AsyncNeedsTheReaderInstanceAndAServer) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  AnswerBox box;
  auto plain = ClientFor(s, false);
  EXPECT_FALSE(plain->HasReader());
  // Without the reader flag SendAsync refuses at once with 0 and never calls back.
  EXPECT_EQ(plain->SendAsync(box.Callback(), https::kContentJson, s.Url(kServices), "{}"), 0u);
  auto shared = ClientFor(s, true);
  shared->SetTlsOptions(TlsOptions{"", 5000});  // the test CA is not trusted
  // With the reader but without the test CA, a handshake failure also yields 0 and no callback.
  EXPECT_EQ(shared->SendAsync(box.Callback(), https::kContentJson, s.Url(kServices), "{}"), 0u);
  EXPECT_TRUE(box.answers.empty());
}

TEST(SslClient, DownloadKeepsWholeFilesOnly) {
  test::TempDir files;
  std::string big(100000, '\0');
  // A 100000-byte pattern that includes zero bytes, so any truncation or text-mode handling shows
  // up in the content comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(files.file("big.bin"), std::ios::binary) << big;
  std::ofstream(files.file("small.bin"), std::ios::binary) << "tiny";
  SimServer s(sim::kDefaultCertHosts, files.path());
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s);
  ReceiveTimeouts t;
  t.downloadMs = 2000;
  client->SetTimeouts(t);
  test::TempDir out;

  struct Case {
    const char* name;
    const char* remote;
    sim::Mode mode;
    int expected;
    std::string content;
  };
  // Only a complete 200 answer leaves a file. A missing file, an early close or another status
  // leaves no target, and no target + ".part" file is left behind in any case.
  const Case cases[] = {
      {"whole file", "big.bin", sim::Mode::Normal, 1, big},
      {"body bytes that came with the head", "small.bin", sim::Mode::Normal, 1, "tiny"},
      {"missing file", "none.bin", sim::Mode::Normal, 0, ""},
      {"server closes before Content-Length", "big.bin", sim::Mode::CloseEarly, 0, ""},
      {"status other than 200", "big.bin", sim::Mode::Error, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Behaviour b{c.mode};
    // Set in every pass; the Error case relies on it to answer with a status other than 200.
    b.httpStatus = 503;
    // Behaviours are keyed by the full request path. ClearBehaviours at the end of each pass keeps
    // one case's mode out of the next.
    s.Sim().SetBehaviour(std::string("/files/") + c.remote, b);
    std::string target = out.file(std::string("got_") + c.remote);
    // Removed first, so a file from an earlier pass cannot satisfy the exists checks.
    std::filesystem::remove(target);
    EXPECT_EQ(client->DownloadFile(s.Url(std::string("/files/") + c.remote), target), c.expected);
    if (c.expected) {
      EXPECT_EQ(ReadFile(target), c.content);
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    s.Sim().ClearBehaviours();
  }
  auto reqs = s.Sim().RequestsTo("/files/big.bin");
  ASSERT_FALSE(reqs.empty());
  // Downloads use HTTP/1.1 and send an explicit content-length of 0.
  EXPECT_EQ(reqs[0].version, "HTTP/1.1");
  EXPECT_EQ(reqs[0].Header("content-length"), "0");
}

TEST(SslClient, WebPostSendsJsonOrGet) {
  SimServer s;
  ASSERT_TRUE(s.Started());
  auto client = ClientFor(s);
  // A JSON post goes out as POST with the body unchanged. A non-http(s) URL or a failed handshake
  // makes WebPost return 0, and an empty body with false still succeeds against /sim/state.
  EXPECT_EQ(client->WebPost(true, s.Url(kDongleStatus), "{\"posTid\":\"TK1\"}"), 1);
  auto reqs = s.Sim().RequestsTo(kDongleStatus);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].body, "{\"posTid\":\"TK1\"}");
  EXPECT_EQ(client->WebPost(false, s.Url("/sim/state"), ""), 1);
  EXPECT_EQ(client->WebPost(true, "mailto:x@example", "{}"), 0);
  CSslClient untrusting;
  untrusting.SetTlsOptions(TlsOptions{"", 5000});
  EXPECT_EQ(untrusting.WebPost(true, s.Url(kDongleStatus), "{}"), 0);
}

}  // namespace
}  // namespace tiklo
