// Registration, service inquiry and authentication against the simulator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "agent/server/Authentication.h"
#include "agent/server/PaymentAuthValues.h"
#include "agent/server/PosRegistration.h"
#include "agent/server/ServiceInquiry.h"
#include "agent/server/ShopRegistration.h"
#include "agent/server/tests/ExchangeFixture.h"
#include "common/SimpleLog.h"

namespace tiklo::server {
namespace {

using test::ExchangeFixture;

// Paths as the simulator records them; LastRequest and SetBehaviour are keyed on them.
const char* kRegistration = "/pos/v1/registration";
const char* kServices = "/pos/v3/services";
const char* kBizChange = "/pos/v1/getBizNumberChangeAllow";
const char* kAuth = "/auth/v1/authentication";

// Every member of a request with its JSON kind.
void ExpectMembers(const Json::Value& req, const std::vector<std::pair<std::string, Json::ValueType>>& members) {
  ASSERT_TRUE(req.isObject());
  EXPECT_EQ(req.size(), members.size()) << req.toStyledString();
  for (const auto& [name, type] : members) {
    ASSERT_TRUE(req.isMember(name)) << name;
    EXPECT_EQ(req[name].type(), type) << name;
  }
}

// Empty subclass that only gives these tests their own suite name.
class Exchanges : public ExchangeFixture {};

// Fills the four common fields; the remaining AuthRequestInput members keep their defaults.
AuthRequestInput In(const std::string& token, const std::string& uuid, const std::string& device,
                    const std::string& service) {
  AuthRequestInput in;
  in.token = token;
  in.uuid = uuid;
  in.deviceAuthType = device;
  in.serviceType = service;
  return in;
}

TEST_F(Exchanges, RegistrationStoresTheServersKeys) {
  // The shop is not seeded: RegisterPos fills shop from the server's answer, as the checks below
  // show.
  StageSender stage(Stage::Registration, settings);
  auto ctx = Context(stage.sender);
  ASSERT_TRUE(RegisterPos(ctx, "1234567890", "V001"));

  Json::Value req = LastRequest(kRegistration);
  ExpectMembers(req, {{"posType", Json::stringValue}, {"vanCorpCode", Json::stringValue},
                      {"vanPosTid", Json::stringValue}, {"registrationNumber", Json::stringValue},
                      {"dongleSerial", Json::stringValue}, {"posVersion", Json::stringValue},
                      {"dongleVersion", Json::stringValue}, {"dongleLibVersion", Json::stringValue}});
  EXPECT_EQ(req["posType"].asString(), "POS");
  EXPECT_EQ(req["vanCorpCode"].asString(), "KSNT");
  EXPECT_EQ(req["dongleSerial"].asString(), "DS-0001");
  EXPECT_EQ(req["dongleLibVersion"].asString(), "LIB 3.4");
  // Compact, members in ascending byte order.
  EXPECT_EQ(sim.Sim().RequestsTo(kRegistration).back().body.rfind("{\"dongleLibVersion\":", 0), 0u);

  // The key the simulator issued must be the one copied into shop and written to the file.
  auto known = sim.Sim().State().FindPos(shop.posTid);
  ASSERT_TRUE(known);
  EXPECT_EQ(shop.apiKey, known->apiKey);
  ShopInfo stored = ReadShopRegistration(shopPath);
  EXPECT_EQ(stored.posTid, shop.posTid);
  EXPECT_EQ(stored.apiKey, shop.apiKey);
  EXPECT_EQ(stored.registerNumber, "1234567890");
  EXPECT_EQ(stored.vanPosTid, "V001");
  struct stat st {};
  ASSERT_EQ(::stat(shopPath.c_str(), &st), 0);
  // The stored shop file, which holds the api key, is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(errors.reports.empty());
}

TEST_F(Exchanges, RegistrationFailures) {
  struct Case {
    const char* name;
    std::string regNo;
    sim::Mode mode;
    std::string touchMode, errEndPopYN;
    const char* kind;
    const char* code;
    bool popup;
  };
  // "12-34" is refused by the server as kind S, code 1001, and the popup is off only for touchMode
  // QDN_IC with errEndPopYN "N". An unreadable answer is reported as kind C, code 1025.
  const Case cases[] = {
      {"server refuses the number", "12-34", sim::Mode::Normal, "", "", "S", "1001", true},
      {"QDN_IC without error popup", "12-34", sim::Mode::Normal, "QDN_IC", "N", "S", "1001", false},
      {"QDN_IC with error popup", "12-34", sim::Mode::Normal, "QDN_IC", "Y", "S", "1001", true},
      {"no usable answer", "1234567890", sim::Mode::InvalidJson, "", "", "C", "1025", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.reports.clear();
    pos.touchMode = c.touchMode;
    pos.errEndPopYN = c.errEndPopYN;
    sim.Sim().SetBehaviour(kRegistration, sim::Behaviour{c.mode});
    StageSender stage(Stage::Registration, settings);
    auto ctx = Context(stage.sender);
    EXPECT_FALSE(RegisterPos(ctx, c.regNo, "V001"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].kind, c.kind);
    EXPECT_EQ(errors.reports[0].code, c.code);
    EXPECT_EQ(errors.reports[0].popup, c.popup);
    // A failed registration never leaves a registered shop file behind.
    EXPECT_FALSE(IsRegistered(ReadShopRegistration(shopPath)));
  }
  // The last case is the unreadable answer, whose report carries kNetworkErrorText.
  EXPECT_EQ(errors.reports.back().message, kNetworkErrorText);
}

TEST_F(Exchanges, ServiceInquiryBuildsTheCatalogue) {
  SeedShop();
  // Starting at trace makes the later check prove that the answer changed the level.
  Log().SetLevel(LOG_TRACE);
  StageSender stage(Stage::Home, settings);
  auto ctx = Context(stage.sender);
  CServiceMap catalogue;
  ServiceInquiryValues kept;
  int reason = 0;
  ServiceInquiryOutcome out = InquireServices(ctx, catalogue, kept, reason);
  EXPECT_EQ(out.result, 1);
  EXPECT_FALSE(out.goRegister);
  ExpectMembers(LastRequest(kServices), {{"posTid", Json::stringValue},
                                         {"registrationNumber", Json::stringValue},
                                         {"originalRegistrationNumber", Json::stringValue}});
  // Entries are ordered by the numeric value of their order field, so "10" comes after "2", which
  // a string sort would not give.
  ASSERT_EQ(catalogue.Size(), 3u);
  std::vector<std::string> orders;
  for (const auto& e : catalogue.EntriesInOrder()) orders.push_back(e.order);
  EXPECT_EQ(orders, (std::vector<std::string>{"1", "2", "10"}));
  // The available service names joined with ", " in catalogue order.
  EXPECT_EQ(catalogue.AvailableServicesText(), "티클로, 티머니, 오르빌카드");
  EXPECT_EQ(catalogue.FindByType("TIKLO", kFieldServiceType).commonUseAid, "D4100000030001");
  EXPECT_EQ(catalogue.isTmoneyPossible("99"), 0);
  // Values from the answer that are not services land in kept.
  EXPECT_EQ(kept.ble.deviceName, "TIKLO_SIM");
  EXPECT_EQ(kept.ble.connectionTimeout, "30");
  EXPECT_EQ(kept.enforceCancelYn, "N");
  EXPECT_EQ(Log().Level(), LOG_DEBUG);  // taken from the answer's posLogLevel
  EXPECT_EQ(reason, 0);
}

TEST_F(Exchanges, ServiceInquiryDecisions) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int reasonBefore;
    std::string autoRegister;
    int result;
    bool goRegister;
    int reasonAfter;
    std::vector<std::string> reportedCodes;
    size_t messageLines;
  };
  // Makes path answer in Error mode with the given resultCode and a message naming it.
  auto error = [&](const char* path, int code) {
    sim::Behaviour b{sim::Mode::Error};
    b.resultCode = code;
    b.message = "서버 오류 " + std::to_string(code);
    sim.Sim().SetBehaviour(path, b);
  };
  // An unknown posTid gives code 1100 and goRegister, and the business-number inquiry then picks
  // the reason. It is a number change, a new registration, or re-registration when the screen had
  // set the reason or the inquiry failed; that failure also adds one message line.
  // autoPosRegisterYN "Y" suppresses the report. Codes 2001 and 2003 also lead to re-registration,
  // while other errors or an unusable answer report without it and leave reason at 0. result is 0
  // and the catalogue stays empty throughout.
  const Case cases[] = {
      {"not registered, number change allowed",
       [&] {
         // The VAN terminal is known under another business number.
         sim.Sim().State().AddPos({"TK1", "k", "9999999999", "V-MOVED"});
         // The simulator knows V-MOVED under 9999999999 while the shop holds 1234567890, so a
         // number change can be allowed.
         shop.vanPosTid = "V-MOVED";
         shop.posTid = "TK-UNKNOWN";
       },
       0, "", 0, true, kReasonBizNumberChanged, {"1100"}, 0},
      {"not registered, new registration", [&] { shop.posTid = "TK-UNKNOWN"; }, 0, "N", 0, true,
       kReasonNewRegistration, {"1100"}, 0},
      {"not registered, automatic registration asks nothing", [&] { shop.posTid = "TK-UNKNOWN"; }, 0, "Y", 0, true,
       kReasonNewRegistration, {}, 0},
      {"not registered while the screen set the reason", [&] { shop.posTid = "TK-UNKNOWN"; }, kReasonSetByScreen, "N",
       0, true, kReasonReRegister, {"1100"}, 0},
      {"not registered and no answer to the number inquiry",
       [&] {
         shop.posTid = "TK-UNKNOWN";
         sim.Sim().SetBehaviour(kBizChange, sim::Behaviour{sim::Mode::InvalidJson});
       },
       0, "N", 0, true, kReasonReRegister, {"1100"}, 1},
      {"business number differs", [&] { shop.registerNumber = "1111111111"; }, 0, "", 0, true, kReasonReRegister,
       {"2001"}, 0},
      {"terminal unknown", [&] { error(kServices, 2003); }, 0, "", 0, true, kReasonReRegister, {"2003"}, 0},
      {"other server error", [&] { error(kServices, 4444); }, 0, "", 0, false, 0, {"4444"}, 0},
      {"no usable answer", [&] { sim.Sim().SetBehaviour(kServices, sim::Behaviour{sim::Mode::CloseEarly}); }, 0, "",
       0, false, 0, {"1025"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every pass starts from fresh behaviours, a reseeded shop and empty logs, because arrange
    // mutates shared fixture state.
    sim.Sim().ClearBehaviours();
    SeedShop();
    errors.reports.clear();
    errors.lines.clear();
    c.arrange();
    pos.autoPosRegisterYN = c.autoRegister;
    StageSender stage(Stage::Home, settings);
    auto ctx = Context(stage.sender);
    CServiceMap catalogue;
    ServiceInquiryValues kept;
    int reason = c.reasonBefore;
    ServiceInquiryOutcome out = InquireServices(ctx, catalogue, kept, reason);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.goRegister, c.goRegister);
    EXPECT_EQ(reason, c.reasonAfter);
    std::vector<std::string> codes;
    for (const auto& r : errors.reports) codes.push_back(r.code);
    EXPECT_EQ(codes, c.reportedCodes);
    EXPECT_EQ(errors.lines.size(), c.messageLines);
    EXPECT_EQ(catalogue.Size(), 0u);
  }
}

TEST_F(Exchanges, BusinessNumberInquiry) {
  SeedShop();
  StageSender stage(Stage::Home, settings);
  auto ctx = Context(stage.sender);
  std::string allow = "?";
  // Returns 1 whenever an answer is parsed, even an error answer, and allow then reads "N". Only
  // an unusable answer returns 0 and shows one message line.
  EXPECT_EQ(InquireBizNumberChange(ctx, allow), 1);
  EXPECT_EQ(allow, "N");
  ExpectMembers(LastRequest(kBizChange), {{"vanPosTid", Json::stringValue}, {"registrationNumber", Json::stringValue}});
  sim::Behaviour err{sim::Mode::Error};
  sim.Sim().SetBehaviour(kBizChange, err);
  EXPECT_EQ(InquireBizNumberChange(ctx, allow), 1);
  EXPECT_EQ(allow, "N");
  sim.Sim().SetBehaviour(kBizChange, sim::Behaviour{sim::Mode::InvalidJson});
  EXPECT_EQ(InquireBizNumberChange(ctx, allow), 0);
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_EQ(errors.lines[0], "Server 또는 네트워크를 확인해 주세요");
}

TEST_F(Exchanges, AuthenticationForAnApprovalWithProducts) {
  SeedShop();
  PaymentAuth().Reset();
  // Eight values between the framing bytes, read four per product, give two products.
  pos.productList = std::string("\x02") + "P1\x01커피\x01" + "1,500원\x01" + "2\x01P2\x01빵\x01" + "3000\x01" + "1\x03";
  // The count the product list is split by; with "4" the eight values form two entries.
  pos.productListFieldCount = "4";
  StageSender stage(Stage::CardTag, settings);
  auto ctx = Context(stage.sender);
  AuthRequestInput in = In("TOKEN-123456", "uuid-1", "NFC", "TIKLO");
  ASSERT_EQ(Authenticate(ctx, in), kAuthOk);

  Json::Value req = LastRequest(kAuth);
  // Exactly these sixteen members. totalAmount becomes a JSON integer, although pos holds it as
  // text.
  ExpectMembers(req, {{"signature", Json::stringValue},      {"tradeType", Json::stringValue},
                      {"deviceAuthType", Json::stringValue}, {"serviceType", Json::stringValue},
                      {"registrationNumber", Json::stringValue}, {"posTid", Json::stringValue},
                      {"vanCorpCode", Json::stringValue},    {"vanPosTid", Json::stringValue},
                      {"dongleSerial", Json::stringValue},   {"uuid", Json::stringValue},
                      {"pinCode", Json::stringValue},        {"totalAmount", Json::intValue},
                      {"currency", Json::stringValue},       {"productName", Json::stringValue},
                      {"extras", Json::objectValue},         {"productInfoList", Json::arrayValue}});
  EXPECT_EQ(req["totalAmount"].asInt(), 10000);
  EXPECT_EQ(req["currency"].asString(), "KRW");
  EXPECT_EQ(req["productName"].asString(), "아메리카노");
  ExpectMembers(req["extras"], {{"posVersion", Json::stringValue},
                                {"dongleVersion", Json::stringValue},
                                {"dongleLibVersion", Json::stringValue}});
  ASSERT_EQ(req["productInfoList"].size(), 2u);
  const Json::Value& p = req["productInfoList"][0];
  ExpectMembers(p, {{"productCode", Json::stringValue},
                    {"productName", Json::stringValue},
                    {"productUnitAmount", Json::realValue},
                    {"productQuantity", Json::intValue}});
  // "1,500원" is sent as the real number 1500.0, without the comma or the trailing unit.
  EXPECT_EQ(p["productUnitAmount"].asDouble(), 1500.0);

  // PaymentAuth() is shared state: reset before the exchange, it now holds what the answer
  // returned, including the signature that was sent.
  const PaymentAuthValues& kept = PaymentAuth();
  EXPECT_TRUE(kept.authenticated);
  EXPECT_EQ(kept.signature, req["signature"].asString());
  auto trade = sim.Sim().State().FindTrade(kept.auth.tradeRequestNo);
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->status, "AUTHENTICATED");
  EXPECT_EQ(kept.auth.tradeMethod, "APPROVAL");
  EXPECT_EQ(kept.auth.mainPaymentMethodCode, "00");
  EXPECT_EQ(kept.auth.payMethodCode, (StringList{"00", "10"}));
  // Amounts come back as text with six decimals.
  EXPECT_EQ(kept.auth.payMethodMaxAmount[0], "10000.000000");
  EXPECT_TRUE(kept.auth.resultApprovalNo.empty());
}

TEST_F(Exchanges, AuthenticationForACancelAndForOrvil) {
  SeedShop();
  // An approved trade to cancel.
  StageSender first(Stage::CardTag, settings);
  auto ctx = Context(first.sender);
  ASSERT_EQ(Authenticate(ctx, In("TOKEN-1", "", "BAR", "TIKLO")), kAuthOk);
  StageSender confirm(Stage::Confirm, settings);
  confirm.sender.AddField("signature", "", PaymentAuth().signature, kValueString, false, kFieldRoot);
  confirm.sender.AddField("posTid", "", shop.posTid, kValueString, false, kFieldRoot);
  confirm.sender.AddField("pinCode", "", "TOKEN-1", kValueString, false, kFieldRoot);
  confirm.sender.AddField("tradeRequestNo", "", PaymentAuth().auth.tradeRequestNo, kValueString, false, kFieldRoot);
  confirm.sender.AddField("totalAmount", "", "10000", kValueInt, false, kFieldRoot);
  confirm.sender.AddField("approvalTargetList", "paymentMethodCode", "00", kValueString, false, kFieldArrayElement);
  confirm.sender.AddField("approvalTargetList", "approvalAmount", "10000", kValueInt, false, kFieldArrayElement);
  confirm.sender.AddField("approvalTargetList", "installmentPeriod", "00", kValueString, true, kFieldArrayElement);
  // Send returns 1, and the parsed approval is stored in confirm.message.
  ASSERT_EQ(confirm.sender.Send(kApproval, false), 1);
  ASSERT_TRUE(confirm.message.Approval().Succeeded());
  std::string approvalNo = confirm.message.Approval().approvalNo.at(0);

  pos.tradeMethod = "CANCEL";
  pos.approvalNo = approvalNo;
  pos.approvalDatetime = confirm.message.Approval().approvalDatetime.at(0);
  pos.approvalAmount = "10000";
  pos.productList = std::string("\x02") + "P1\x01커피\x01" + "1\x01" + "1\x03";  // never sent with a cancel
  pos.productListFieldCount = "4";
  StageSender cancel(Stage::CardTag, settings);
  auto cctx = Context(cancel.sender);
  ASSERT_EQ(Authenticate(cctx, In("TOKEN-2", "", "NFC", "TIKLO")), kAuthOk);
  Json::Value req = LastRequest(kAuth);
  // A cancel sends no productInfoList, but carries the original approval number, time and amount
  // as strings.
  EXPECT_FALSE(req.isMember("productInfoList"));
  for (const char* m : {"approvalNo", "approvalDatetime", "approvalAmount"}) EXPECT_TRUE(req[m].isString()) << m;
  EXPECT_EQ(req["tradeType"].asString(), "CANCEL");
  EXPECT_EQ(PaymentAuth().auth.resultApprovalNo, (StringList{approvalNo}));
  EXPECT_EQ(PaymentAuth().auth.resultApprovalAmount, (StringList{"10000.000000"}));

  // ORVIL: a first and a second authentication.
  pos.tradeMethod = "APPROVAL";
  StageSender orvil(Stage::CardTag, settings);
  auto octx = Context(orvil.sender);
  // apiType and orvilInfo go into extras, and the empty last member means no tradeRequestNo is
  // sent.
  AuthRequestInput one{"BLOCKDATA-1", "", "NFC", "ORVIL", true, "01", "QkxPQ0s=", ""};
  ASSERT_EQ(Authenticate(octx, one), kAuthOk);
  req = LastRequest(kAuth);
  EXPECT_EQ(req["extras"]["apiType"].asString(), "01");
  EXPECT_EQ(req["extras"]["orvilInfo"].asString(), "QkxPQ0s=");
  EXPECT_FALSE(req.isMember("tradeRequestNo"));
  EXPECT_FALSE(PaymentAuth().auth.blockKey.empty());
  // The second call passes the tradeRequestNo returned by the first, and it is then sent at top
  // level.
  AuthRequestInput two{"BLOCKDATA-2", "", "NFC", "ORVIL", true, "02", "QkxPQ0sy", PaymentAuth().auth.tradeRequestNo};
  ASSERT_EQ(Authenticate(octx, two), kAuthOk);
  req = LastRequest(kAuth);
  EXPECT_EQ(req["extras"]["apiType"].asString(), "02");
  EXPECT_EQ(req["tradeRequestNo"].asString(), two.orvilTradeRequestNo);
}

TEST_F(Exchanges, AuthenticationFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string errEndPopYN;
    int result;
    std::vector<std::string> codes;
    bool popup;
    bool registrationKept;
  };
  // An unknown posTid, code 2003, clears the stored registration, while a refused signature, code
  // 2002, keeps it. An unusable answer, or an error answer without a message, reports nothing and
  // returns kAuthNoAnswer. errEndPopYN "N" turns the popup off.
  const Case cases[] = {
      {"terminal no longer known", [&] { shop.posTid = "TK-GONE"; }, "", kAuthServerError, {"2003"}, true, false},
      {"signature refused, no popup wanted", [&] { shop.apiKey = "wrong-key"; }, "N", kAuthServerError, {"2002"}, false,
       true},
      {"no answer", [&] { sim.Sim().SetBehaviour(kAuth, sim::Behaviour{sim::Mode::InvalidJson}); }, "",
       kAuthNoAnswer, {}, true, true},
      {"answer without message", [&] {
         sim::Behaviour b{sim::Mode::Error};
         b.message = "";
         sim.Sim().SetBehaviour(kAuth, b);
       }, "", kAuthNoAnswer, {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.Sim().ClearBehaviours();
    SeedShop();
    // A registered file is written on every pass, so the last check can see whether the failure
    // removed it.
    ASSERT_TRUE(WriteShopRegistration(shopPath, shop));
    errors.reports.clear();
    c.arrange();
    pos.errEndPopYN = c.errEndPopYN;
    StageSender stage(Stage::Barcode, settings);
    auto ctx = Context(stage.sender);
    EXPECT_EQ(Authenticate(ctx, In("TOKEN-9", "", "BAR", "TIKLO")), c.result);
    std::vector<std::string> codes;
    for (const auto& r : errors.reports) {
      codes.push_back(r.code);
      EXPECT_EQ(r.popup, c.popup);
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(IsRegistered(ReadShopRegistration(shopPath)), c.registrationKept);
  }
}

TEST_F(Exchanges, SilenceEndsWithinTheReceiveTimeOut) {
  SeedShop();
  sim::Behaviour silent{sim::Mode::Silent};
  silent.delayMs = 3000;
  sim.Sim().SetBehaviour(kAuth, silent);
  sim.Sim().SetBehaviour("/pos/v1/dongleStatus", silent);
  StageSender stage(Stage::CardTag, settings);
  ReceiveTimeouts t;
  // 300 ms against 3000 ms of silence, so Authenticate gives up with kAuthNoAnswer.
  t.exchangeMs = 300;
  stage.sender.Client().SetTimeouts(t);
  auto ctx = Context(stage.sender);
  EXPECT_EQ(Authenticate(ctx, In("TOKEN", "", "NFC", "TIKLO")), kAuthNoAnswer);
  // The reader status report never waits for its answer.
  stage.sender.AddField("posTid", "", shop.posTid, kValueString, false, kFieldRoot);
  stage.sender.AddField("dongleStatus", "", "TROUBLE", kValueString, false, kFieldRoot);
  // The true flag makes this send-only: it returns 1 while the simulator is still silent, and
  // WaitFor polls until the request is recorded.
  EXPECT_EQ(stage.sender.Send(kDongleStatus, true), 1);
  EXPECT_TRUE(test::WaitFor([&] { return sim.Sim().RequestsTo("/pos/v1/dongleStatus").size() == 1; }));
  Json::Value req = LastRequest("/pos/v1/dongleStatus");
  // Only the two added fields are sent; nothing from the earlier authentication on the same sender
  // is carried over.
  ExpectMembers(req, {{"posTid", Json::stringValue}, {"dongleStatus", Json::stringValue}});
}

TEST_F(Exchanges, EnvironmentAndStageChooseTheUrl) {
  SeedShop();
  https::ServerSettings s = settings;
  // Real and alpha point at a closed port, so only modes that select beta reach the simulator.
  s.payServerReal = "https://127.0.0.1:1";  // nothing listens there
  s.payServerAlpha = "https://127.0.0.1:1";
  struct Case {
    const char* envMode;
    server::Stage stage;
    int type;
    int sent;
  };
  // kConfirmService has a URL at the Home stage only; at Barcode the sender finds none and returns
  // 0.
  const Case cases[] = {
      {"B", Stage::Home, kConfirmService, 1},
      {"R", Stage::Home, kConfirmService, 0},
      {"D", Stage::Home, kConfirmService, 0},
      {"b", Stage::Home, kConfirmService, 0},   // case-sensitive: production
      {"B", Stage::Barcode, kConfirmService, 0},  // not served by the stage: no URL
  };
  for (const auto& c : cases) {
    StageSender stage(c.stage, s, c.envMode);
    stage.sender.AddField("posTid", "", shop.posTid, kValueString, false, kFieldRoot);
    stage.sender.AddField("registrationNumber", "", shop.registerNumber, kValueString, false, kFieldRoot);
    EXPECT_EQ(stage.sender.Send(c.type, false), c.sent) << c.envMode;
    if (c.sent) {
      EXPECT_TRUE(stage.message.Services().Succeeded());
    }
  }
  StageSender stage(Stage::Home, s, "B");
  EXPECT_EQ(stage.sender.UrlFor(kBizNumberChange), sim.Base() + kBizChange);
  // The Home stage has no approval URL, so UrlFor gives an empty string.
  EXPECT_EQ(stage.sender.UrlFor(kApproval), "");
  // Two sends in a row: the second request holds nothing of the first.
  stage.sender.AddField("posTid", "", "A", kValueString, false, kFieldRoot);
  stage.sender.Send(kBizNumberChange, false);
  stage.sender.AddField("vanPosTid", "", "B", kValueString, false, kFieldRoot);
  stage.sender.Send(kBizNumberChange, false);
  // Each Send clears the added fields, so the second request holds only vanPosTid.
  ExpectMembers(LastRequest(kBizChange), {{"vanPosTid", Json::stringValue}});
}

TEST_F(Exchanges, PopupExchangeIsUsedUnlessHidden) {
  SeedShop();
  int calls = 0;
  // The hook takes the place of the network call. It receives kind, full URL and body and returns
  // the answer text, and touchMode "hide" bypasses it.
  SetPopupExchange([&](int kind, const std::string& url, const std::string& body) {
    ++calls;
    EXPECT_EQ(kind, https::kContentJson);
    EXPECT_EQ(url, sim.Url(kServices));
    EXPECT_NE(body.find("\"posTid\""), std::string::npos);
    return std::string(R"({"resultCode":0,"message":"OK","result":{"services":[]}})");
  });
  StageSender stage(Stage::Home, settings);
  auto ctx = Context(stage.sender);
  CServiceMap catalogue;
  ServiceInquiryValues kept;
  int reason = 0;
  EXPECT_EQ(InquireServices(ctx, catalogue, kept, reason).result, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sim.Sim().RequestsTo(kServices).empty());
  pos.touchMode = "hide";
  EXPECT_EQ(InquireServices(ctx, catalogue, kept, reason).result, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sim.Sim().RequestsTo(kServices).size(), 1u);
  // Cleared because the hook captures locals by reference and must not outlive this test.
  SetPopupExchange(nullptr);
}

TEST_F(Exchanges, SecretsNeverReachTheLog) {
  test::TempDir logDir;
  ASSERT_TRUE(Log().Start(LOG_TRACE, logDir.path(), kStemAgent, true, false));
  StageSender reg(Stage::Registration, settings);
  auto ctx = Context(reg.sender);
  ASSERT_TRUE(RegisterPos(ctx, "1234567890", "V001"));
  // Set again after registration so the authentication and confirm exchanges are also logged at
  // trace level.
  Log().SetLevel(LOG_TRACE);
  StageSender auth(Stage::CardTag, settings);
  auto actx = Context(auth.sender);
  ASSERT_EQ(Authenticate(actx, In("SECRET-TOKEN-777", "", "NFC", "TIKLO")), kAuthOk);
  StageSender confirm(Stage::Confirm, settings, "R");
  confirm.sender.AddField("pinCode", "", "SECRET-TOKEN-777", kValueString, false, kFieldRoot);
  confirm.sender.Send(kApproval, false);
  std::string path = Log().CurrentFilePath();
  Log().Stop();

  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Guards the check below: an empty key would always be found at position 0.
  ASSERT_FALSE(shop.apiKey.empty());
  // Neither the api key nor the token may appear, while the send logs still exist and pinCode
  // shows as "****".
  EXPECT_EQ(text.find(shop.apiKey), std::string::npos);
  EXPECT_EQ(text.find("SECRET-TOKEN-777"), std::string::npos);
  EXPECT_NE(text.find("[POS_REGISTER] Send Data : "), std::string::npos);
  EXPECT_NE(text.find("[CERTIFICATION] Send Data : "), std::string::npos);
  EXPECT_NE(text.find("\"pinCode\":\"****\""), std::string::npos);
  EXPECT_NE(text.find("RECV_DATA : ["), std::string::npos);
  EXPECT_NE(text.find("RECV_DATA ENCRIPT: ["), std::string::npos);  // the confirm stage in production
}

}  // namespace
}  // namespace tiklo::server
