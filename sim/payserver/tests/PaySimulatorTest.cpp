// The simulator's own behaviour: its PKI, its control endpoint, its journal.
#include "sim/payserver/PaySimulator.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>

#include "common/testing/TempDir.h"

namespace tiklo::sim {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Returns an empty pointer when the file cannot be opened or holds no PEM certificate, which the
// caller's boolean check catches.
X509Ptr LoadCert(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  return X509Ptr(x, X509_free);
}

// Covers the key file's 0600 mode, a chain that verifies against the generated CA alone, and
// names: IP and DNS entries from the list are present, while localhost is absent because an
// explicit list replaces the defaults. An empty host list must fail.
TEST(SimCertificates, ServerCertificateSignedForItsNames) {
  test::TempDir dir;
  PkiFiles files;
  std::string error;
  ASSERT_TRUE(GenerateTestPki(dir.file("pki"), {"127.0.0.1", "pay.test"}, &files, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(files.serverKey.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto ca = LoadCert(files.caCert);
  auto server = LoadCert(files.serverCert);
  ASSERT_TRUE(ca && server);
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca.get());
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, server.get(), nullptr);
  EXPECT_EQ(X509_verify_cert(ctx), 1);
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  EXPECT_EQ(X509_check_ip_asc(server.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(server.get(), "pay.test", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(server.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_FALSE(GenerateTestPki(dir.file("none"), {}, &files, &error));
}

// Starts a fresh simulator for each test on a free port with its own folder, and a TLS client that
// trusts only the generated CA.
class Simulator : public ::testing::Test {
 protected:
  void SetUp() override {
    SimOptions o;
    o.port = 0;
    o.certDir = dir.file("pki");
    o.journalPath = dir.file("journal.jsonl");
    o.silentLimitMs = 3000;
    sim = std::make_unique<PaySimulator>(o);
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    client = std::make_unique<httplib::SSLClient>("127.0.0.1", sim->Port());
    client->set_ca_cert_path(sim->Pki().caCert.c_str());
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(5, 0);
  }
  void TearDown() override { sim->Stop(); }

  httplib::Result Post(const std::string& path, const std::string& body) {
    return client->Post(path.c_str(), body, "application/json");
  }

  test::TempDir dir;
  std::unique_ptr<PaySimulator> sim;
  std::unique_ptr<httplib::SSLClient> client;
};

// Each misbehaviour is set for one path through /sim/control. An error mode with times 1 fires
// once; afterwards the real handler answers, here 1100 because "{}" names no terminal.
TEST_F(Simulator, ControlledMisbehaviourPerEndpoint) {
  auto set = Post("/sim/control",
                  R"({"path":"/pos/v3/services","mode":"error","resultCode":1234,"message":"고장","httpStatus":502,"times":1})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  auto first = Post("/pos/v3/services", "{}");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 502);
  EXPECT_NE(first->body.find("\"resultCode\":1234"), std::string::npos);
  auto second = Post("/pos/v3/services", "{}");  // "times":1 is used up
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_NE(second->body.find("\"resultCode\":1100"), std::string::npos);

  ASSERT_TRUE(Post("/sim/control", R"({"path":"/pos/v1/dongleStatus","mode":"large","size":40000})"));
  auto large = Post("/pos/v1/dongleStatus", "{}");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->body.size(), 40000u);

  ASSERT_TRUE(Post("/sim/control", R"({"path":"/pos/v1/dongleStatus","mode":"invalidJson"})"));
  auto invalid = Post("/pos/v1/dongleStatus", "{}");
  ASSERT_TRUE(invalid);
  // The invalid JSON answer starts like a normal success but is cut off right after a key's colon.
  EXPECT_EQ(invalid->body.rfind("{\"resultCode\":0", 0), 0u);
  EXPECT_EQ(invalid->body.back(), ':');

  ASSERT_TRUE(Post("/sim/control", R"({"path":"/pos/v1/dongleStatus","mode":"closeEarly"})"));
  EXPECT_FALSE(Post("/pos/v1/dongleStatus", "{}"));  // the body is cut short

  // A body without a path, an unknown mode and a body that is not JSON must each be refused with
  // 400.
  for (const char* bad : {"{}", R"({"path":"/x","mode":"sideways"})", "not json"}) {
    auto r = Post("/sim/control", bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
  // After a reset the plain answer comes back; the expected body lists keys in sorted order.
  ASSERT_TRUE(Post("/sim/reset", ""));
  auto normal = Post("/pos/v1/dongleStatus", "{}");
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->body, "{\"message\":\"OK\",\"result\":{},\"resultCode\":0}");
}

// Even a body that is not JSON is recorded, in arrival order, with headers readable under
// lower-case names, and each journal line must parse as JSON with the path and a 24-character
// time.
TEST_F(Simulator, RecordsEveryRequestWithItsArrivalTime) {
  ASSERT_TRUE(Post("/pos/v1/registration", R"({"posType":"POS","registrationNumber":"1234567890","vanPosTid":"V1"})"));
  ASSERT_TRUE(Post("/pos/v1/registration", "not json"));
  auto reqs = sim->RequestsTo("/pos/v1/registration");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].body, "not json");
  EXPECT_LE(reqs[0].epochMs, reqs[1].epochMs);
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");

  std::ifstream in(dir.file("journal.jsonl"));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    ASSERT_TRUE(r->parse(line.data(), line.data() + line.size(), &v, &errors)) << line;
    EXPECT_EQ(v["path"].asString(), "/pos/v1/registration");
    EXPECT_EQ(v["time"].asString().size(), 24u);  // 2024-01-02T03:04:05.678Z
    ++lines;
  }
  EXPECT_EQ(lines, 2);
  auto listed = client->Get("/sim/requests");
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->body.find("\"not json\""), std::string::npos);
}

// Registering the same registration number and VAN terminal twice must give one posTid with a new
// key, and the stored key must be the latest.
TEST_F(Simulator, RegistrationKeepsOneTerminalPerShopAndVanTerminal) {
  auto one = Post("/pos/v1/registration", R"({"posType":"POS","registrationNumber":"1234567890","vanPosTid":"V1"})");
  auto two = Post("/pos/v1/registration", R"({"posType":"POS","registrationNumber":"1234567890","vanPosTid":"V1"})");
  ASSERT_TRUE(one && two);
  Json::Value a, b;
  Json::Reader().parse(one->body, a);
  Json::Reader().parse(two->body, b);
  EXPECT_EQ(a["result"]["posTid"], b["result"]["posTid"]);
  EXPECT_NE(a["result"]["apiKey"], b["result"]["apiKey"]);  // a new key replaces the old one
  auto known = sim->State().FindPos(b["result"]["posTid"].asString());
  ASSERT_TRUE(known);
  EXPECT_EQ(known->apiKey, b["result"]["apiKey"].asString());
  // Pins the signature to a fixed Base64 output for fixed inputs, so any change in message order
  // or encoding shows up here.
  EXPECT_EQ(SimSignature("Jefe", "what do ya want ", "for nothing?"), "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
}

}  // namespace
}  // namespace tiklo::sim
