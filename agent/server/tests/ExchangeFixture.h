/*
 * Provides a test base that starts the payment simulator, points the three payment bases and the
 * CA file at it, and prepares POS, reader and shop values plus an error sink that records reports
 * and message lines. StageSender pairs a message with the sender that fills it for one stage.
 * Context bundles that sender with the fixture's values into an ExchangeContext, and LastRequest
 * reads back what the simulator received as JSON. SeedShop must run before exchanges that need a
 * POS the simulator knows.
 */
#pragma once
// A simulator, a shop and the collaborators the server exchanges need.
#include <json/json.h>

#include <tuple>

#include "agent/server/ExchangeContext.h"
#include "agent/server/tests/SimFixture.h"

namespace tiklo::test {

struct ReportLog : server::IServerErrorSink {
  struct Report {
    std::string kind, code, message;
    bool popup;
  };
  std::vector<Report> reports;
  std::vector<std::string> lines;
  // Keeps each report and message line in arrival order, so tests can compare codes, popup flags
  // and texts.
  void Report(const std::string& kind, const std::string& code, const std::string& message, bool popup) override {
    reports.push_back({kind, code, message, popup});
  }
  void ShowMessageLine(const std::string& text) override { lines.push_back(text); }
};

class ExchangeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    // All three payment bases point at the simulator, so modes "R", "B", "T" and "D" all reach it.
    settings.payServerReal = settings.payServerBeta = settings.payServerAlpha = sim.Base();
    settings.caFile = sim.Tls().caFile;
    settings.connectTimeoutMs = 5000;
    shopPath = sim.Dir().file("TIKLO_SHOPINFO.ini");
    reader = {"DS-0001", "FW 1.2", "LIB 3.4"};
    pos.vanCode = "KSNT";
    pos.registrationNumber = "1234567890";
    pos.tradeMethod = "APPROVAL";
    pos.totalAmount = "10000";
    pos.productName = "아메리카노";
  }

  // A POS the simulator knows, with the shop values to match.
  void SeedShop(const std::string& posTid = "TK90000001", const std::string& apiKey = "sim-api-key-0001") {
    shop = ShopInfo{posTid, "1234567890", apiKey, "V001"};
    // Registers the same values on the simulator side, so shop file and server agree.
    sim.Sim().State().AddPos({posTid, apiKey, "1234567890", "V001"});
  }

  // A sender of a stage, configured for the simulator.
  struct StageSender {
    server::CServerMessage message;
    server::CServerSender sender;
    StageSender(server::Stage kind, const https::ServerSettings& s, const std::string& envMode = "R")
        : message(kind), sender(kind, message) {
      sender.SetConfig(s, envMode);
    }
  };

  server::ExchangeContext Context(server::CServerSender& sender) {
    // Tests rely on the context seeing later changes to pos, such as touchMode, and on exchanges
    // writing results back into shop.
    return server::ExchangeContext{sender, pos, reader, "1.0.0", shopPath, shop, errors};
  }

  static Json::Value ParseBody(const std::string& body) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    // The parse result is not checked, so a body that is not JSON gives whatever value the reader
    // left.
    r->parse(body.data(), body.data() + body.size(), &v, &errors);
    return v;
  }
  // The last request the simulator received on a path, as JSON.
  Json::Value LastRequest(const std::string& path) {
    auto reqs = sim.Sim().RequestsTo(path);
    // A null value when the path got no request, which then fails ExpectMembers' isObject check.
    return reqs.empty() ? Json::Value() : ParseBody(reqs.back().body);
  }

  SimServer sim;
  https::ServerSettings settings;
  std::string shopPath;
  ShopInfo shop;
  server::PosValues pos;
  server::ReaderInfo reader;
  ReportLog errors;
};

}  // namespace tiklo::test
