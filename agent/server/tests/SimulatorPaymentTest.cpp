// The simulator's approval, cancel and network cancel, driven through the
// message objects and the client as the confirm stage will drive them.
#include <gtest/gtest.h>

#include "agent/server/RequestSignature.h"
#include "agent/server/tests/ExchangeFixture.h"

namespace tiklo::server {
namespace {

using test::ExchangeFixture;

// SetUp seeds a registered shop before each test, and every helper signs its requests with that
// shop's key, posTid and registration number.
class SimulatorPayments : public ExchangeFixture {
 protected:
  void SetUp() override {
    ExchangeFixture::SetUp();
    SeedShop();
  }

  // Authenticates a token and returns the trade request number.
  std::string Authenticated(const std::string& token, long long amount, const std::string& tradeType = "APPROVAL",
                            const std::string& approvalNo = "") {
    // Authentication is sent from the card-tag stage. The returned tradeRequestNo links the later
    // approval or cancel to this authentication.
    StageSender s(server::Stage::CardTag, settings);
    Common(s.sender, token);
    s.sender.AddField("tradeType", "", tradeType, kValueString, false, kFieldRoot);
    s.sender.AddField("totalAmount", "", std::to_string(amount), kValueInt, false, kFieldRoot);
    // approvalNo is added only when authenticating a cancel of an earlier approval.
    if (!approvalNo.empty()) s.sender.AddField("approvalNo", "", approvalNo, kValueString, false, kFieldRoot);
    EXPECT_EQ(s.sender.Send(kCertification, false), 1);
    EXPECT_TRUE(s.message.Auth().Succeeded()) << s.message.Auth().message;
    return s.message.Auth().tradeRequestNo;
  }

  void Common(CServerSender& sender, const std::string& token, const std::string& apiKey = "") {
    std::string key = apiKey.empty() ? shop.apiKey : apiKey;
    // The signature covers the key, the token and posTid. Passing another apiKey yields a
    // signature the simulator refuses with 2002.
    sender.AddField("signature", "", ComputeSignature(key, token, shop.posTid), kValueString, false, kFieldRoot);
    sender.AddField("posTid", "", shop.posTid, kValueString, false, kFieldRoot);
    sender.AddField("registrationNumber", "", shop.registerNumber, kValueString, false, kFieldRoot);
    sender.AddField("pinCode", "", token, kValueString, false, kFieldRoot);
  }

  // Sends an approval of `parts` (method code, amount) and returns its record.
  ApprovalRecord Approve(const std::string& token, const std::string& tradeRequestNo, long long total,
                         const std::vector<std::pair<std::string, long long>>& parts, const std::string& apiKey = "") {
    // Approval and cancel are sent from the confirm stage, as the fixture's comment describes.
    StageSender s(server::Stage::Confirm, settings);
    Common(s.sender, token, apiKey);
    s.sender.AddField("tradeRequestNo", "", tradeRequestNo, kValueString, false, kFieldRoot);
    s.sender.AddField("totalAmount", "", std::to_string(total), kValueInt, false, kFieldRoot);
    s.sender.AddField("enableTaxable", "", "true", kValueBool, false, kFieldRoot);
    // totalVatAmount is added as a number, so the simulator receives a double and the record
    // returns "909.0".
    s.sender.AddField("totalVatAmount", "", "909", kValueNumber, false, kFieldRoot);
    // Each part becomes one approvalTargetList element, closed by the true flag on
    // installmentPeriod. An empty parts list sends no list at all, which the simulator answers
    // with 4004.
    for (const auto& [code, amount] : parts) {
      s.sender.AddField("approvalTargetList", "paymentMethodCode", code, kValueString, false, kFieldArrayElement);
      s.sender.AddField("approvalTargetList", "approvalAmount", std::to_string(amount), kValueInt, false,
                        kFieldArrayElement);
      s.sender.AddField("approvalTargetList", "installmentPeriod", "00", kValueString, true, kFieldArrayElement);
    }
    EXPECT_EQ(s.sender.Send(kApproval, false), 1);
    // The record is returned by value, so it outlives the stage sender.
    return s.message.Approval();
  }

  // A cancel always has one target with method code "00". The fixed tradeRequestNo "x" still leads
  // to a match, so the approval number selects the approval.
  CancelRecord CancelApproval(const std::string& token, const std::string& approvalNo, long long amount) {
    StageSender s(server::Stage::Confirm, settings);
    Common(s.sender, token);
    s.sender.AddField("tradeRequestNo", "", "x", kValueString, false, kFieldRoot);
    s.sender.AddField("cancelTargetList", "paymentMethodCode", "00", kValueString, false, kFieldArrayElement);
    s.sender.AddField("cancelTargetList", "approvalNo", approvalNo, kValueString, false, kFieldArrayElement);
    s.sender.AddField("cancelTargetList", "approvalDateTime", "20240101000000", kValueString, false,
                      kFieldArrayElement);
    // The true flag closes the single cancel target element.
    s.sender.AddField("cancelTargetList", "approvalAmount", std::to_string(amount), kValueInt, true,
                      kFieldArrayElement);
    EXPECT_EQ(s.sender.Send(kCancel, false), 1);
    return s.message.Cancel();
  }

  // The network-cancel record of an approval, sent as the agent will send it.
  std::string NetworkCancel(const std::string& token, const std::string& tradeRequestNo) {
    // The network cancel skips CServerSender. Its twelve string fields are built with
    // CServerMessage and posted with CSslClient straight to kNetworkCancelPath, and the raw answer
    // body is returned.
    CServerMessage m;
    const std::pair<const char*, std::string> fields[] = {
        {"signature", ComputeSignature(shop.apiKey, token, shop.posTid)},
        {"tradeRequestNo", tradeRequestNo},
        {"tradeMethod", "APPROVAL"},
        {"deviceAuthType", "NFC"},
        {"serviceType", "TIKLO"},
        {"registrationNumber", shop.registerNumber},
        {"posTid", shop.posTid},
        {"vanCorpCode", "KSNT"},
        {"vanPosTid", shop.vanPosTid},
        {"dongleSerial", "DS-0001"},
        {"uuid", ""},
        {"pinCode", token},
    };
    for (const auto& [name, value] : fields) m.AddField(name, "", value, kValueString, false, kFieldRoot);
    CSslClient client;
    client.SetTlsOptions(sim.Tls());
    std::string answer;
    EXPECT_EQ(client.Exchange(https::kContentJson, sim.Url(kNetworkCancelPath), m.BuildRequest(), answer), 1);
    return answer;
  }
};

TEST_F(SimulatorPayments, ApprovalThenCancel) {
  // The flow is: authenticate, approve 12000 split 10000 + 2000, see a repeat refused with 4003,
  // authenticate a cancel, cancel, and see a repeat cancel refused with 5003.
  std::string trade = Authenticated("TOKEN-A", 12000);
  ApprovalRecord a = Approve("TOKEN-A", trade, 12000, {{"00", 10000}, {"10", 2000}});
  ASSERT_TRUE(a.Succeeded()) << a.message;
  EXPECT_EQ(a.sourceResultCode, "0000");
  EXPECT_EQ(a.paymentMethodCode, (StringList{"00", "10"}));
  EXPECT_EQ(a.approvalAmount, (StringList{"10000.000000", "2000.000000"}));
  EXPECT_EQ(a.paymentMethodName[1], "티클로포인트");
  EXPECT_EQ(a.totalVatAmount, "909.0");
  EXPECT_EQ(a.acmUsablePoint, "5000.000000");
  EXPECT_EQ(a.approvalResultList.size(), 2u);
  ASSERT_EQ(a.approvalNo.size(), 2u);
  EXPECT_EQ(sim.Sim().State().FindTrade(trade)->status, "APPROVED");

  // The second approval of the same trade is refused.
  EXPECT_EQ(Approve("TOKEN-A", trade, 12000, {{"00", 12000}}).resultCode, "4003");

  Authenticated("TOKEN-C", 12000, "CANCEL", a.approvalNo[0]);
  // Cancelling by the first approval number returns both parts, so the cancel covers the whole
  // trade.
  CancelRecord c = CancelApproval("TOKEN-C", a.approvalNo[0], 12000);
  ASSERT_TRUE(c.Succeeded()) << c.message;
  EXPECT_EQ(c.cancelAmount, (StringList{"10000.000000", "2000.000000"}));
  EXPECT_EQ(c.paymentMethodCode, (StringList{"00", "10"}));
  EXPECT_EQ(sim.Sim().State().FindApproval(a.approvalNo[0])->status, "CANCELLED");
  EXPECT_EQ(CancelApproval("TOKEN-C", a.approvalNo[0], 12000).resultCode, "5003");

  // The approval request as the simulator received it.
  Json::Value req = LastRequest("/payment/v1/approval");
  EXPECT_TRUE(req["enableTaxable"].isBool());
  EXPECT_TRUE(req["totalVatAmount"].isDouble());
  EXPECT_TRUE(req["approvalTargetList"][0]["approvalAmount"].isInt());
}

// Each refused approval returns its code and a message with no approval numbers, and leaves the
// trade AUTHENTICATED, as checked after the loop.
TEST_F(SimulatorPayments, RefusedApprovalsAndCancels) {
  std::string trade = Authenticated("TOKEN-B", 5000);
  struct Case {
    const char* name;
    std::string tradeRequestNo;
    long long total;
    std::vector<std::pair<std::string, long long>> parts;
    std::string apiKey;
    const char* code;
  };
  const Case cases[] = {
      {"signature with another key", trade, 5000, {{"00", 5000}}, "other-key", "2002"},
      {"parts do not add up", trade, 5000, {{"00", 4000}}, "", "4002"},
      {"no such authentication", "TR-NONE", 5000, {{"00", 5000}}, "", "4001"},
      {"no targets", trade, 5000, {}, "", "4004"},
  };
  for (const auto& c : cases) {
    ApprovalRecord a = Approve("TOKEN-B", c.tradeRequestNo, c.total, c.parts, c.apiKey);
    EXPECT_EQ(a.resultCode, c.code) << c.name;
    EXPECT_FALSE(a.message.empty()) << c.name;
    EXPECT_TRUE(a.approvalNo.empty()) << c.name;
  }
  EXPECT_EQ(sim.Sim().State().FindTrade(trade)->status, "AUTHENTICATED");
  // An approval number the simulator never issued gets 5001.
  EXPECT_EQ(CancelApproval("TOKEN-B", "00000000", 5000).resultCode, "5001");
}

TEST_F(SimulatorPayments, NetworkCancelReversesTheApproval) {
  std::string trade = Authenticated("TOKEN-N", 3000);
  ApprovalRecord a = Approve("TOKEN-N", trade, 3000, {{"00", 3000}});
  ASSERT_TRUE(a.Succeeded());

  // The first network cancel reverses the approval, answering resultCode 0 with networkCancelYn
  // "Y", and moves the trade to NETWORK_CANCELLED.
  Json::Value answer = ParseBody(NetworkCancel("TOKEN-N", trade));
  EXPECT_EQ(answer["resultCode"].asInt(), 0);
  EXPECT_EQ(answer["result"]["networkCancelYn"].asString(), "Y");
  EXPECT_EQ(sim.Sim().State().FindTrade(trade)->status, "NETWORK_CANCELLED");
  // Sent again (or for an approval that never arrived): answered, nothing left to undo.
  answer = ParseBody(NetworkCancel("TOKEN-N", trade));
  EXPECT_EQ(answer["resultCode"].asInt(), 0);
  EXPECT_EQ(answer["result"]["networkCancelYn"].asString(), "N");
  // A reversed approval cannot be cancelled any more.
  EXPECT_EQ(CancelApproval("TOKEN-N", a.approvalNo[0], 3000).resultCode, "5003");

  // Both network cancels are recorded. The first body has twelve members, one per field sent.
  auto reqs = sim.Sim().RequestsTo(kNetworkCancelPath);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(ParseBody(reqs[0].body).size(), 12u);
}

TEST_F(SimulatorPayments, ReaderStatusIsRecorded) {
  StageSender s(server::Stage::CardTag, settings);
  s.sender.AddField("posTid", "", shop.posTid, kValueString, false, kFieldRoot);
  s.sender.AddField("dongleStatus", "", "TROUBLE", kValueString, false, kFieldRoot);
  EXPECT_EQ(s.sender.Send(kDongleStatus, false), 1);
  // The status is polled with WaitFor rather than checked right after Send.
  EXPECT_TRUE(test::WaitFor([&] { return sim.Sim().State().LastDongleStatus(shop.posTid) == "TROUBLE"; }));
}

}  // namespace
}  // namespace tiklo::server
