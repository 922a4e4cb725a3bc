/*
 * Runs the listener against real TLS clients. The tests cover the fixed-size reply record and its
 * HTTP-like envelope, framing and the silent closing of unusable requests, URL decoding, port
 * fallback with start codes 0001 and 0002, the TLS floor, delivery by TRID and retry, the reply
 * size cap, clients closed inside a nested event loop, the payment result and network cancel,
 * event repetition and the scrambling of production logs. Each case starts the fixture's server,
 * sends frames from client threads and checks the raw bytes the client received.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ListenerFixture.h"
#include "agent/gateway/JsonText.h"
#include "agent/gateway/NetworkCancel.h"
#include "agent/gateway/ResultScramble.h"
#include "common/Codec.h"
#include "common/Environment.h"
#include "common/IniFile.h"
#include "common/SimpleLog.h"
#include "agent/gateway/ReplyFormat.h"

namespace tiklo::gateway::test {
namespace {

using posclient::Frame;
using posclient::UrlEncode;

// Builds the JSON by plain concatenation, so trid and mode are inserted unescaped; callers pass
// only text that needs no JSON escaping.
std::string StatusRequest(const std::string& trid, const std::string& mode) {
  return R"({"Cmd":"Status","TikloTRID":")" + trid + R"(","TikloMode":")" + mode + R"("})";
}

// The reply is the exact text followed by zeros up to 32,768 bytes.
void ExpectRecord(const std::string& bytes, const std::string& text) {
  ASSERT_EQ(bytes.size(), kReplyBytes);
  EXPECT_EQ(bytes.substr(0, text.size()), text);
  // find_first_not_of returns npos only if every byte after the text is zero.
  EXPECT_EQ(bytes.find_first_not_of('\0', text.size()), std::string::npos);
}

// Native mode "N" gets plain JSON. An empty mode with a TRID usable as a script callee gets the
// JSON wrapped as "cb_web(...)". "bad;trid()" stays unwrapped, in line with the ReplyFormatTest
// cases whose TRIDs are never written into a script.
TEST_F(ListenerTest, StatusRepliesCarryTheEnvelopeAndTheClientsForm) {
  Start();
  const struct {
    const char* trid;
    const char* mode;
    std::string body;
  } cases[] = {
      {"T100", "N", StatusJson(StatusKind::Ready, "T100", "")},
      {"cb_web", "", "cb_web(" + StatusJson(StatusKind::Ready, "cb_web", "") + ")"},
      {"bad;trid()", "", StatusJson(StatusKind::Ready, "bad;trid()", "")},
  };
  for (const auto& c : cases) {
    auto ex = Run({Frame(StatusRequest(c.trid, c.mode))});
    ASSERT_TRUE(ex.handshake) << ex.error;
    ExpectRecord(ex.bytes, BuildEnvelope(c.body));
    posclient::Reply reply;
    ASSERT_TRUE(posclient::ParseReply(ex.bytes, &reply));
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200");
    // Content-Length must equal the byte count of the body as sent.
    EXPECT_EQ(reply.headers["Content-Length"], std::to_string(c.body.size()));
    EXPECT_EQ(reply.headers["Connection"], "close");
    EXPECT_EQ(reply.body, c.body);
  }
  // Each answered client is expected to be dropped by the server, so the count must return to
  // zero.
  EXPECT_TRUE(PumpUntil([&] { return server_.ClientCount() == 0; }, kBoundMs));
}

TEST_F(ListenerTest, RequestsSplitOverSeveralRecordsAreAnswered) {
  Start();
  std::string frame = Frame(StatusRequest("S1", "N"));
  // The four pieces cover every byte exactly once: 5 + 20 + (size - 27) + 2 = size. So
  // "JSON_DATA=[" is cut after "JSON_", and the last two bytes of the end marker arrive alone.
  auto ex = Run({frame.substr(0, 5), frame.substr(5, 20), frame.substr(25, frame.size() - 27), frame.substr(frame.size() - 2)});
  ExpectRecord(ex.bytes, BuildReply(StatusJson(StatusKind::Ready, "S1", ""), "N", "S1"));
}

TEST_F(ListenerTest, UnusableRequestsAreClosedWithoutReply) {
  // The short request timeout bounds how long incomplete requests are held. The 4096-byte cap is
  // what the 5000-byte case exceeds.
  options_.settings.requestTimeoutMs = 300;
  options_.settings.requestMaxBytes = 4096;
  Start();
  // The zero-byte case gives its length explicitly as 11 + 16 + 1 + 9 = 37 bytes, because the
  // char* constructor would stop at the embedded '\0'. The unknown command reaches TestSink and is
  // closed by its default branch.
  const struct {
    const char* what;
    std::vector<std::string> pieces;
  } cases[] = {
      {"empty payload", {"JSON_DATA=[]JSON_END"}},
      {"end marker only", {"{\"Cmd\":\"Status\"}]JSON_END"}},
      {"no markers", {"{\"Cmd\":\"Status\"}"}},
      {"start marker only", {"JSON_DATA=[{\"Cmd\":\"Status\"}"}},
      {"not JSON", {Frame("this is not json")}},
      {"zero byte before the end marker", {std::string("JSON_DATA=[{\"Cmd\":\"Status\"}\0]JSON_END", 37)}},
      {"larger than the cap", {"JSON_DATA=[" + std::string(5000, 'a')}},
      {"unknown command", {Frame(R"({"Cmd":"Nothing"})")}},
      {"nothing at all", {}},
  };
  // Every case expects the TLS handshake to succeed but no reply bytes: the server closes the
  // connection instead of answering.
  for (const auto& c : cases) {
    auto ex = Run(c.pieces);
    EXPECT_TRUE(ex.handshake) << c.what << ": " << ex.error;
    EXPECT_EQ(ex.bytes.size(), 0u) << c.what;
  }
  EXPECT_TRUE(PumpUntil([&] { return server_.ClientCount() == 0; }, kBoundMs));
}

// The bytes \xb0\xa1 are not valid UTF-8. The sink is expected to receive an empty payload, which
// fails to parse and closes the client without a reply.
TEST_F(ListenerTest, TextThatIsNotUtf8ArrivesAsAnEmptyPayload) {
  Start();
  auto ex = Run({Frame("{\"Cmd\":\"Status\",\"x\":\"\xb0\xa1\"}")});
  EXPECT_EQ(ex.bytes.size(), 0u);
  ASSERT_EQ(sink_.payloads.size(), 1u);
  EXPECT_EQ(sink_.payloads[0], "");
}

TEST_F(ListenerTest, TheWebInstallationDecodesUrlEncodedRequests) {
  options_.urlDecode = true;
  Start();
  // The markers themselves arrive encoded (JSON_DATA%3D%5B...), so they can only be recognised
  // after the text has been decoded.
  auto ex = Run({UrlEncode(Frame(StatusRequest("cb1", "")))});
  ExpectRecord(ex.bytes, BuildReply(StatusJson(StatusKind::Ready, "cb1", ""), "", "cb1"));
  // "+" is a blank; the payload arrives in two records with an escape cut in half.
  auto plus = Run({"JSON_DATA%3D%5B%7B%22Cmd%22%3A+%22Status%22%2C+%22TikloTRID%22%3A+%22c", "b2%22%7D%5DJSON_END"});
  ExpectRecord(plus.bytes, BuildReply(StatusJson(StatusKind::Ready, "cb2", ""), "", "cb2"));
  // The delivered payload has a blank after each colon and comma where "+" was sent, and "c" from
  // the first record joined to "b2" from the second to form "cb2".
  EXPECT_EQ(sink_.payloads.back(), R"({"Cmd": "Status", "TikloTRID": "cb2"})");
}

// The defaults are ports 32411 then 32421 on 127.0.0.1. The test takes one port with a listener
// and finds a second that is free: Start skips the taken port and binds the free one. It fails
// with 0001 when both ports are taken, when a taken port is given as the argument, and when the
// bind address is not numeric.
TEST_F(ListenerTest, PortsFallBackAndFailWithCode0001) {
  EXPECT_EQ(StartOptions().ports, (std::array<int, 2>{32411, 32421}));
  EXPECT_EQ(StartOptions().settings.bindAddress, "127.0.0.1");
  PortHolder taken(true);
  PortHolder free(false);
  // With no port argument, Start works through the ports list in order.
  options_.portArgument.reset();
  options_.ports = {taken.port, free.port};
  StartResult r = server_.Start(options_);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.port, free.port);
  ExpectRecord(Run({Frame(StatusRequest("F1", "N"))}).bytes,
               BuildReply(StatusJson(StatusKind::Ready, "F1", ""), "N", "F1"));

  PortHolder taken2(true);
  options_.ports = {taken.port, taken2.port};
  r = server_.Start(options_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.code, "0001");

  options_.portArgument = taken.port;  // the argument is the only port tried
  options_.ports = {free.port, free.port};
  r = server_.Start(options_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.code, "0001");

  // Port argument 0 starts normally in the other tests, so here the non-numeric address alone has
  // to cause the 0001.
  options_.portArgument = 0;
  options_.settings.bindAddress = "localhost";  // not numeric
  EXPECT_EQ(server_.Start(options_).code, "0001");
}

// Each case starts from the working settings and breaks one thing. Every case expects Start to
// fail with code 0002.
TEST_F(ListenerTest, CertificateProblemsFailWithCode0002) {
  const struct {
    const char* what;
    std::function<void(GatewaySettings&)> change;
  } cases[] = {
      {"missing certificate", [&](GatewaySettings& s) { s.certFile = dir_.file("none.pem"); }},
      {"missing key", [&](GatewaySettings& s) { s.keyFile = dir_.file("none.pem"); }},
      {"missing pass phrase file", [&](GatewaySettings& s) { s.passPhraseFile = dir_.file("none.txt"); }},
      {"wrong pass phrase",
       [&](GatewaySettings& s) {
         WriteFile(dir_.file("wrong.txt"), "wrong", 0600);
         s.passPhraseFile = dir_.file("wrong.txt");
       }},
      {"key of another certificate",
       [&](GatewaySettings& s) {
         std::filesystem::create_directories(dir_.file("other"));
         // Writes a second set of files into "other" and pairs that set's certificate with the
         // fixture's own key file.
         TlsFiles other = WriteTlsFiles(dir_.file("other"), OtherKeys(), MainKeys());
         s.certFile = other.cert;
       }},
      {"certificate that is no certificate",
       [&](GatewaySettings& s) {
         // Valid PEM armour around data that is no certificate.
         WriteFile(dir_.file("junk.pem"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", 0644);
         s.certFile = dir_.file("junk.pem");
       }},
  };
  for (const auto& c : cases) {
    // The settings are reset on each pass so that one case's change does not carry into the next.
    options_.settings = SettingsFor(files_);
    c.change(options_.settings);
    StartResult r = server_.Start(options_);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.code, "0002") << c.what;
  }
}

// A client capped at TLS 1.0 fails the handshake under the default settings. After a restart with
// minTls set to Tls10, the same client negotiates "TLSv1" and gets a full record.
TEST_F(ListenerTest, OldTlsOnlyWhenTheSettingAllowsIt) {
  Start();
  posclient::ClientOptions old = Client();
  old.maxTls = "1.0";
  auto refused = Run({Frame(StatusRequest("O1", "N"))}, old);
  EXPECT_FALSE(refused.handshake);
  EXPECT_EQ(refused.bytes.size(), 0u);

  options_.settings.minTls = TlsFloor::Tls10;
  Start();
  // The port is read again because the restarted server may have bound a different ephemeral port.
  old.port = server_.Port();
  auto accepted = Run({Frame(StatusRequest("O2", "N"))}, old);
  EXPECT_TRUE(accepted.handshake) << accepted.error;
  EXPECT_EQ(accepted.tlsVersion, "TLSv1");
  EXPECT_EQ(accepted.bytes.size(), kReplyBytes);
}

// Two clients bind the same TRID. GetTridSocket and SendData by TRID pick the earlier one in
// Clients() order, and that client drops out once it is answered. The next send then reaches the
// second client, and a third send fails because no client holds "T1" any more.
TEST_F(ListenerTest, TridRepliesGoToTheFirstBoundClientOnly) {
  Start();
  auto first = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"T1"})")});
  ASSERT_TRUE(WaitBound("T1", 1));
  auto second = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"T1"})")});
  ASSERT_TRUE(WaitBound("T1", 2));
  EXPECT_EQ(server_.GetTridSocket("T1"), server_.Clients().front());
  EXPECT_EQ(server_.GetTridSocket("t1"), nullptr);  // exact comparison

  EXPECT_TRUE(server_.SendData("first", std::string("T1")));
  ExpectRecord(Finish(first).bytes, "first");
  // The second client still waiting shows that the first send was delivered once only.
  EXPECT_FALSE(Ready(second));
  EXPECT_EQ(BoundTo("T1"), 1u);
  EXPECT_TRUE(server_.SendData("second", std::string("T1")));
  ExpectRecord(Finish(second).bytes, "second");
  EXPECT_FALSE(server_.SendData("third", std::string("T1")));
}

// With no client at all, SendDataRetry gives up and returns false. In the second part the client
// is launched just before the call, so it can only reach the server while SendDataRetry's attempts
// are running.
TEST_F(ListenerTest, TheRetryGivesUpOrFindsAReconnectedClient) {
  Start();
  server_.SetRetry(3, 10);
  EXPECT_FALSE(server_.SendDataRetry("nobody", "NONE"));

  // The client is accepted and bound only while the wrapper waits.
  server_.SetRetry(3, 1000);
  auto later = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"T9"})")});
  EXPECT_TRUE(server_.SendDataRetry("found", "T9"));
  ExpectRecord(Finish(later).bytes, "found");
}

// A text of kReplyBytes - 1 bytes leaves one padding zero in the record and is sent. Texts of
// kReplyBytes or 40000 bytes would not fit and are refused.
TEST_F(ListenerTest, RepliesThatDoNotFitAreNotSent) {
  Start();
  const struct {
    size_t size;
    bool sent;
  } cases[] = {{kReplyBytes - 1, true}, {kReplyBytes, false}, {40000, false}};
  for (const auto& c : cases) {
    auto f = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"BIG"})")});
    ASSERT_TRUE(WaitBound("BIG", 1));
    std::string text(c.size, 'x');
    EXPECT_EQ(server_.SendData(text, server_.GetTridSocket("BIG")), c.sent) << c.size;
    auto ex = Finish(f);
    if (c.sent)
      ExpectRecord(ex.bytes, text);
    else
      EXPECT_EQ(ex.bytes.size(), 0u) << c.size;
    // Whether the text was sent or refused, the client is gone afterwards, so the next pass's
    // WaitBound counts only the new client.
    EXPECT_EQ(BoundTo("BIG"), 0u);
  }
}

// The Pay handler runs a nested PumpUntil inside the sink callback. During that loop the Kill
// request arrives and closes the Pay client. After the loop returns, the handler has to check
// IsClient before it uses the pointer, and the test expects it to see the close and send nothing.
TEST_F(ListenerTest, AClientClosedDuringANestedLoopIsNotTouchedAgain) {
  Start();
  // payBound is atomic because the kill thread reads it. killed is written and read only on the
  // main thread, inside event-loop callbacks.
  std::atomic<bool> payBound{false};
  bool killed = false;
  bool outerSawClose = false;
  sink_.extra = [&](CSslClientSocket* client, const CPosRequest& req) {
    const std::string cmd = req.GetField(kFieldCmd);
    if (cmd == "Pay") {
      client->SetTrid(req.GetField(kFieldTikloTRID));
      payBound = true;
      PumpUntil([&] { return killed; }, kBoundMs);  // a payment screen's loop
      outerSawClose = !server_.IsClient(client);
      if (!outerSawClose) server_.SendData("late", client);
      return true;
    }
    if (cmd == "Kill") {
      server_.CloseClientSocket(server_.GetTridSocket("P1"));
      killed = true;
      // The Kill client still gets a Running status reply, which fills a whole record.
      replier_.SendStatus(client, StatusKind::Running, req.GetField(kFieldTikloTRID), "N");
      return true;
    }
    return false;
  };
  auto pay = Launch({Frame(R"({"Cmd":"Pay","TikloTRID":"P1"})")});
  posclient::ClientOptions o = Client();
  auto kill = std::async(std::launch::async, [&, o] {
    // Polls for up to 2000 × 5 ms = 10 s, so Kill is only sent once Pay is bound and its nested
    // loop is running.
    for (int i = 0; i < 2000 && !payBound; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return posclient::Send(o, {Frame(R"({"Cmd":"Kill","TikloTRID":"K1"})")});
  });
  auto payEx = Finish(pay);
  auto killEx = Finish(kill);
  EXPECT_TRUE(outerSawClose);
  EXPECT_EQ(payEx.bytes.size(), 0u);
  EXPECT_EQ(killEx.bytes.size(), kReplyBytes);
}

// Counts deletions and immediate sends. A deletion also clears the file flag, so FileExists
// reports false afterwards.
struct FakeCancel : INetworkCancel {
  bool file = true;
  int deleted = 0;
  int sent = 0;
  bool FileExists() override { return file; }
  bool DeleteFile() override {
    ++deleted;
    file = false;
    return true;
  }
  bool SendNow() override {
    ++sent;
    return true;
  }
};

// Each row gives a trade method, a client mode, whether a client is bound, whether it asked to
// end, the SendNetworkCancelYN value, the ResCd the POS should see, and the expected counts of
// deletions and sends. For example, an undelivered approval expects one SendNow and no deletion.
// An undelivered cancel expects neither, and with "Y" the file is kept after delivery.
TEST_F(ListenerTest, ThePaymentResultAndTheNetworkCancel) {
  Start();
  server_.SetRetry(3, 10);
  const struct {
    const char* what;
    const char* tradeMethod;
    const char* mode;
    bool client;
    bool endRequest;
    const char* keepFile;  // SendNetworkCancelYN
    const char* code;      // ResCd that reaches the POS, nullptr: nothing reaches it
    int deleted;
    int sent;
  } cases[] = {
      {"approval delivered", "APPROVAL", "N", true, false, "N", "0", 1, 0},
      {"approval delivered, file kept", "APPROVAL", "N", true, false, "Y", "0", 0, 0},
      {"approval delivered to a web client", "APPROVAL", "", true, false, "N", "0", 1, 0},
      {"approval not delivered", "APPROVAL", "N", false, false, "N", nullptr, 0, 1},
      {"cancel not delivered", "CANCEL", "N", false, false, "N", nullptr, 0, 0},
      {"end request during an approval", "APPROVAL", "N", true, true, "N", "C0504", 0, 1},
      {"end request during a cancel", "CANCEL", "N", true, true, "N", "C0501", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCancel cancel;
    SetNetworkCancel(&cancel);
    Payment().TradeMethod = c.tradeMethod;
    Payment().SendNetworkCancelYN = c.keepFile;
    // RUN7 is the running TRID the replier answers; every case expects it to be cleared by
    // ProcessPaymentComplete.
    SetRunTrid("RUN7");
    SetClientMode(c.mode);
    SetLastError("0", "");
    ResetPaymentResult();
    PaymentResult().members["TradeMethod"] = c.tradeMethod;
    PaymentResult().members["ApprovalNo"] = "12345678";

    std::future<posclient::Exchange> waiting;
    if (c.client) {
      waiting = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"RUN7"})")});
      ASSERT_TRUE(WaitBound("RUN7", 1));
      // Marking the bound client with SetEndRequest(1) changes the expected code to C0504 for an
      // approval and C0501 for a cancel. ApprovalNo is then not checked.
      if (c.endRequest) server_.GetTridSocket("RUN7")->SetEndRequest(1);
    }
    bool sent = replier_.ProcessPaymentComplete();
    EXPECT_EQ(RunTrid(), "");
    EXPECT_EQ(cancel.deleted, c.deleted);
    EXPECT_EQ(cancel.sent, c.sent);
    if (c.client) {
      auto ex = Finish(waiting);
      ASSERT_EQ(ex.bytes.size(), kReplyBytes);
      posclient::Reply reply;
      ASSERT_TRUE(posclient::ParseReply(ex.bytes, &reply));
      std::string json = reply.body;
      // A web client gets "RUN7(...)". substr(5, size - 6) strips the 5 bytes of "RUN7(" and the
      // single closing ")".
      if (std::string(c.mode).empty()) {
        ASSERT_EQ(json.rfind("RUN7(", 0), 0u) << json;
        json = json.substr(5, json.size() - 6);
      }
      Json::Value root;
      std::string error;
      ASSERT_TRUE(ReadJson(json, &root, &error)) << error;
      EXPECT_EQ(root["ResCd"].asString(), c.code);
      EXPECT_TRUE(sent);
      if (!c.endRequest) {
        EXPECT_EQ(root["ApprovalNo"].asString(), "12345678");
      }
    } else {
      EXPECT_FALSE(sent);
    }
    // The fake is unregistered before it goes out of scope at the end of the pass.
    SetNetworkCancel(nullptr);
  }
}

// Four clients hold EV1, and each event that is sent uses up one client, so BoundTo shows whether
// an event went out. A repeated Select and a SignData event without data send nothing. CardDetect
// may repeat. The sign-pad time-out goes out as a SignData event carrying its text.
TEST_F(ListenerTest, PaymentEventsFollowTheRepetitionRule) {
  Start();
  server_.SetRetry(1, 0);
  Payment().AsyncRunYN = "Y";
  SetClientMode("N");
  SetRunTrid("EV1");
  // Clears the remembered last event, so the first Select counts as new.
  replier_.ResetEventState();
  std::vector<std::future<posclient::Exchange>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"EV1"})")}));
    ASSERT_TRUE(WaitBound("EV1", static_cast<size_t>(i + 1)));
  }
  auto bodyOf = [&](std::future<posclient::Exchange>& f) {
    posclient::Reply reply;
    EXPECT_TRUE(posclient::ParseReply(Finish(f).bytes, &reply));
    return reply.body;
  };
  replier_.SendPaymenWinEvent(kEventSelect);
  // An event without data uses the compact CRLF layout, not the styled layout used for the event
  // with data.
  EXPECT_EQ(bodyOf(clients[0]), "{\r\n \"ResEvent\" : \"Select\"\r\n}");
  replier_.SendPaymenWinEvent(kEventSelect);  // a repeated type sends nothing
  EXPECT_EQ(BoundTo("EV1"), 3u);
  replier_.SendPaymenWinEvent(kEventSignData);  // no TCP form without data
  EXPECT_EQ(BoundTo("EV1"), 3u);
  replier_.SendPaymenWinEvent(kEventCardDetect);
  EXPECT_EQ(bodyOf(clients[1]), "{\r\n \"ResEvent\" : \"CardDetect\"\r\n}");
  replier_.SendPaymenWinEvent(kEventCardDetect);  // card detection repeats
  EXPECT_EQ(bodyOf(clients[2]), "{\r\n \"ResEvent\" : \"CardDetect\"\r\n}");
  replier_.SendPaymenWinEvent(kEventSignPadTimeOut, "SignPad Time Out");
  EXPECT_EQ(bodyOf(clients[3]), EventJson("SignData", "SignPad Time Out"));
  // The time-out is recorded under its own type, although it was sent under the name SignData.
  EXPECT_EQ(replier_.LastEventType(), kEventSignPadTimeOut);

  // A web client or a POS without AsyncRunYN gets no events.
  auto quiet = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"EV1"})")});
  ASSERT_TRUE(WaitBound("EV1", 1));
  SetClientMode("");
  replier_.SendPaymenWinEvent(kEventEnd);
  SetClientMode("N");
  Payment().AsyncRunYN = "N";
  replier_.SendPaymenWinEvent(kEventCardDetect);
  // Neither the web-mode event nor the event without AsyncRunYN consumed the client, so it is
  // closed by hand.
  EXPECT_EQ(BoundTo("EV1"), 1u);
  server_.CloseClientSocket(server_.GetTridSocket("EV1"));
  EXPECT_EQ(Finish(quiet).bytes.size(), 0u);
}

// Both replies are wrapped according to the running TRID "NC1", not the TRID the socket is bound
// to. The run TRID survives ProcessComplete when its last argument is false, but is cleared by
// ProcessNetCancelComplete.
TEST_F(ListenerTest, CompleteAndNetCancelRepliesUseTheRunningCommandsForm) {
  Start();
  SetRunTrid("NC1");
  SetClientMode("");
  auto f = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"X"})")});
  ASSERT_TRUE(WaitBound("X", 1));
  EXPECT_TRUE(replier_.ProcessComplete(server_.GetTridSocket("X"), "C0005", ResultMessage("C0005"), false));
  ExpectRecord(Finish(f).bytes, BuildReply(CompleteJson("C0005", "TIKLO 결제 요청에 실패하였습니다."), "", "NC1"));
  EXPECT_EQ(RunTrid(), "NC1");

  auto g = Launch({Frame(R"({"Cmd":"Hold","TikloTRID":"Y"})")});
  ASSERT_TRUE(WaitBound("Y", 1));
  CPosRequest answer;
  // The answer carries resultCode as a number, and it is read back as the text "0".
  ASSERT_EQ(answer.ParseNetCancelAnswer(R"({"resultCode":0,"message":"정상","sourceResultCode":"00","sourceMessage":""})"), 1);
  SetClientMode("N");
  EXPECT_TRUE(replier_.ProcessNetCancelComplete(server_.GetTridSocket("Y"), NetCancelAnswerFrom(answer)));
  ExpectRecord(Finish(g).bytes, BuildReply(NetCancelJson({"0", "정상", "00", ""}, false), "N", "NC1"));
  EXPECT_EQ(RunTrid(), "");
}

// Runs scripts/make-cert.sh into a fresh folder. It checks that the pass-phrase and key files have
// mode 0600, that the key is PEM-encrypted with AES-256-CBC, and that a second run exits with a
// nonzero status. A client that verifies the server against the generated certificate as its CA
// must then complete the handshake.
TEST_F(ListenerTest, TheCertificateCommandMakesFilesAClientCanVerify) {
  std::string folder = dir_.path() + "/install";
  std::string command = std::string("bash ") + TIKLO_SOURCE_DIR + "/scripts/make-cert.sh " + folder + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  GatewaySettings s = DefaultGatewaySettings(folder);
  struct stat st {};
  ASSERT_EQ(::stat(s.passPhraseFile.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(s.keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream key(s.keyFile);
  std::stringstream keyText;
  keyText << key.rdbuf();
  EXPECT_NE(keyText.str().find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  EXPECT_NE(keyText.str().find("DEK-Info: AES-256-CBC"), std::string::npos);
  // Running it again keeps the installation's files.
  ASSERT_NE(std::system(command.c_str()), 0);

  options_.settings = s;
  Start();
  posclient::ClientOptions verifying = Client();
  verifying.caFile = s.certFile;
  auto ex = Run({Frame(StatusRequest("V1", "N"))}, verifying);
  EXPECT_TRUE(ex.handshake) << ex.error;
  EXPECT_EQ(ex.bytes.size(), kReplyBytes);
}

}  // namespace
}  // namespace tiklo::gateway::test

namespace tiklo::gateway::test {
namespace {

// The log is read as raw bytes and passed through Cp949ToUtf8Lossy before it is searched.
std::string ReadLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return Cp949ToUtf8Lossy(all.str());
}

// ENV_MODE R and X expect the approval number to be absent from the log in the clear and an "Enc
// Data[" line to be present; T and B expect the reverse. The scrambled text must unscramble, with
// the same mask given to SetResultLogMask, to JSON that contains the number.
TEST_F(ListenerTest, ProductionLogsShowOnlyTheScrambledResult) {
  Start();
  server_.SetRetry(1, 0);
  const struct {
    const char* envMode;
    bool scrambled;
  } cases[] = {{"R", true}, {"X", true}, {"T", false}, {"B", false}};
  for (const auto& c : cases) {
    tiklo::test::TempDir logDir;
    std::string env = logDir.file("TIKLO_ENV.ini");
    ini::WriteString(env, "COMMON", "ENV_MODE", c.envMode);
    ini::WriteString(env, "COMMON", "LOG_LEVEL", "3");
    // Each case writes its own TIKLO_ENV.ini and reloads the environment from it before the log
    // starts.
    Env().SetConfigFile(env);
    Env().LoadEnvironment(false, Log());
    ASSERT_TRUE(Log().Start(LOG_DEBUG, logDir.path(), "result_", true, false));
    replier_.SetResultLogMask(0x3C);
    SetRunTrid("LOG1");
    SetClientMode("N");
    SetLastError("0", "");
    ResetPaymentResult();
    PaymentResult().members["ApprovalNo"] = "APPROVAL-NUMBER-77";
    Payment().TradeMethod = "CANCEL";
    replier_.ProcessPaymentComplete();
    std::string path = Log().CurrentFilePath();
    Log().Stop();
    std::string text = ReadLog(path);
    EXPECT_EQ(text.find("APPROVAL-NUMBER-77") == std::string::npos, c.scrambled) << c.envMode;
    size_t at = text.find("Enc Data[");
    EXPECT_EQ(at != std::string::npos, c.scrambled) << c.envMode;
    if (at != std::string::npos) {
      // The search for the scrambled text is limited to the rest of the "Enc Data[" line.
      auto found = FindScrambledText(text.substr(at, text.find('\n', at) - at));
      ASSERT_TRUE(found.has_value());
      auto json = UnscrambleResult(*found, 0x3C);
      ASSERT_TRUE(json.has_value());
      EXPECT_NE(json->find("APPROVAL-NUMBER-77"), std::string::npos);
    }
  }
  Env().LoadEnvironment(false, Log());
  ResetPaymentResult();
}

}  // namespace
}  // namespace tiklo::gateway::test
