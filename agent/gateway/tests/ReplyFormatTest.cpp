/*
 * Tests the reply builders: the fixed HTTP-like envelope, the script-call wrapping for web
 * clients, StyledJson against jsoncpp's StyledWriter, the status, complete and event bodies, the
 * payment result record for native and web clients, and the network-cancel reply.
 */
#include <gtest/gtest.h>

#include "agent/gateway/JsonText.h"
#include "agent/gateway/ReplyFormat.h"

namespace tiklo::gateway {
namespace {

// Lines end in "\n". Content-Length counts bytes: the four Korean characters take 3 bytes each, so
// the body is 21 ASCII bytes plus 12, which makes 33.
TEST(Envelope, HasTheFixedLinesAndTheUtf8Length) {
  std::string body = "{\n   \"ResMsg\" : \"정상처리\"\n}\n";
  std::string expected =
      "HTTP/1.1 200\nContent-Type: text/javascript\nHost: 127.0.0.1\nAccept: */*\n"
      "User-Agent: QDN TIKLO TEAM : Java Web - NonAxSupport\nContent-Length: " +
      std::to_string(body.size()) + "\nConnection: close\n\n" + body;
  EXPECT_EQ(BuildEnvelope(body), expected);
  EXPECT_EQ(body.size(), 33u);  // bytes of UTF-8, not characters
}

// The JSON is wrapped only when the TRID is an ASCII dotted name of letters, digits, "_" or "$"
// segments. A leading digit, an empty segment, the word "function", an empty TRID or any other
// text leaves the JSON unwrapped.
TEST(Body, WebClientsGetAScriptCallNativeClientsTheJson) {
  const struct {
    const char* mode;
    const char* trid;
    std::string body;
  } cases[] = {
      {"N", "T1", "{}"},
      {"", "cb_123", "cb_123({})"},
      {"", "jQuery.cb.done", "jQuery.cb.done({})"},
      {"", "$x", "$x({})"},
      {"", "alert(1);x", "{}"},  // never written into a script
      {"", "1abc", "{}"},
      {"", "a..b", "{}"},
      {"", "function", "{}"},
      {"", "", "{}"},
      {"", "트리드", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildBody("{}", c.mode, c.trid), c.body) << c.trid;
}

// StyledJson must match StyledWriter byte for byte on sorted keys, nested objects, an empty array
// and a 30-element list. The second object shows UTF-8 text and the emoji kept as raw bytes, while
// the quote, the newline and the literal backslash are escaped.
TEST(StyledJson, MatchesTheStyledLayoutWithUtf8Text) {
  Json::Value root(Json::objectValue);
  root["b"] = "x";
  root["A"] = "y";
  root["list"] = Json::Value(Json::arrayValue);
  root["list"].append(1);
  root["list"].append("two");
  Json::Value inner(Json::objectValue);
  inner["z"] = "1";
  inner["a"] = Json::Value(Json::arrayValue);
  root["obj"] = inner;
  Json::Value longList(Json::arrayValue);
  for (int i = 0; i < 30; ++i) longList.append("element");
  root["long"] = longList;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter reference;
#pragma GCC diagnostic pop
  EXPECT_EQ(StyledJson(root), reference.write(root));

  Json::Value korean(Json::objectValue);
  korean["ResMsg"] = "정상처리";
  korean["Ctl"] = "a\"b\n\\u00e9";
  korean["Emoji"] = "\xf0\x9f\x98\x80";
  EXPECT_EQ(StyledJson(korean),
            "{\n   \"Ctl\" : \"a\\\"b\\n\\\\u00e9\",\n   \"Emoji\" : \"\xf0\x9f\x98\x80\",\n   \"ResMsg\" : \"정상처리\"\n}\n");
}

// TikloRunTRID appears only for Running with a nonempty run TRID. An event without data uses the
// compact CRLF form, and one with data uses the styled form. PaymentEventName maps 3 and 9 to "".
TEST(Replies, StatusCompleteAndEvents) {
  EXPECT_EQ(StatusJson(StatusKind::Ready, "T1", "RUN"), "{\n   \"Status\" : \"Ready\",\n   \"TikloTRID\" : \"T1\"\n}\n");
  EXPECT_EQ(StatusJson(StatusKind::Running, "T2", "RUN"),
            "{\n   \"Status\" : \"Running\",\n   \"TikloRunTRID\" : \"RUN\",\n   \"TikloTRID\" : \"T2\"\n}\n");
  EXPECT_EQ(StatusJson(StatusKind::Running, "T2", ""), "{\n   \"Status\" : \"Running\",\n   \"TikloTRID\" : \"T2\"\n}\n");
  EXPECT_EQ(StatusJson(StatusKind::Update, "T3", "RUN"), "{\n   \"Status\" : \"Update\",\n   \"TikloTRID\" : \"T3\"\n}\n");
  EXPECT_EQ(CompleteJson("0", ""), "{\n   \"ResCd\" : \"0\",\n   \"ResMsg\" : \"\"\n}\n");
  EXPECT_EQ(EventJson("Select"), "{\r\n \"ResEvent\" : \"Select\"\r\n}");
  EXPECT_EQ(EventJson("SignData", "SignPad Time Out"),
            "{\n   \"ResEvent\" : \"SignData\",\n   \"ResEventData\" : \"SignPad Time Out\"\n}\n");
  const std::pair<int, const char*> names[] = {{0, "End"}, {1, "CardDetect"}, {2, "Select"}, {3, ""}, {4, "SignPadTimeOut"}, {9, ""}};
  for (const auto& [type, name] : names) EXPECT_EQ(PaymentEventName(type), name) << type;
}

// A parse failure is recorded, but whatever root holds is still returned, so the checks that
// follow fail visibly.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  std::string error;
  EXPECT_TRUE(ReadJson(text, &root, &error)) << error;
  return root;
}

// A native client gets only filled members plus fixed ones. "1200.0" and "91.5" come back as
// "1200" and "91", the coupon and point amounts default to "0", and ResEvent is "End". Code "0"
// replaces the given message with "정상처리". Only the approval list goes out for an APPROVAL, and the
// empty cancel list is omitted.
TEST(ResultRecord, NativeClientsGetOnlyFilledMembers) {
  PaymentResultValues values;
  values.members["TradeMethod"] = "APPROVAL";
  values.members["ApprovalNo"] = "A1";
  values.members["AcmPoint"] = "1200.0";
  values.members["TotalVatAmount"] = "91.5";
  values.approvalResultList = Json::Value(Json::arrayValue);
  values.approvalResultList.append(Json::Value("first"));
  values.cancelResultList = Json::Value(Json::arrayValue);
  values.dongleVersion = "V1.0S-22";
  Json::Value r = Parse(ResultJson(values, {"0", "whatever"}, false, "APPROVAL"));
  EXPECT_EQ(r["ResCd"].asString(), "0");
  EXPECT_EQ(r["ResMsg"].asString(), "정상처리");
  EXPECT_EQ(r["AcmPoint"].asString(), "1200");
  EXPECT_EQ(r["TotalVatAmount"].asString(), "91");
  EXPECT_EQ(r["CouponAmt"].asString(), "0");
  EXPECT_EQ(r["PointAmt"].asString(), "0");
  EXPECT_EQ(r["ResEvent"].asString(), "End");
  EXPECT_EQ(r["DongleCertNo"].asString(), "###TNFCS-1001001");
  EXPECT_EQ(r["approvalResultList"][0].asString(), "first");
  EXPECT_FALSE(r.isMember("cancelResultList"));
  EXPECT_FALSE(r.isMember("CardNo"));
  EXPECT_FALSE(r.isMember("TotalTaxfreeAmount"));
}

// A web client gets every row of kResultMembers, with unfilled ones as "". The CANCEL trade method
// selects the cancel list and leaves out the approval list.
TEST(ResultRecord, WebClientsGetEveryMember) {
  PaymentResultValues values;
  values.cancelResultList = Json::Value(Json::arrayValue);
  values.cancelResultList.append(1);
  Json::Value r = Parse(ResultJson(values, {"0", ""}, true, "CANCEL"));
  for (const auto& row : kResultMembers) EXPECT_TRUE(r.isMember(row.name)) << row.name;
  EXPECT_EQ(r["CardNo"].asString(), "");
  EXPECT_EQ(r["DongleCertNo"].asString(), "####TNFC-1001001");
  EXPECT_TRUE(r.isMember("cancelResultList"));
  EXPECT_FALSE(r.isMember("approvalResultList"));
}

// An empty last error becomes C0500 with a fixed message, and "0" gets "정상처리" in place of "kept".
// Any other code keeps its own message. The approval list is included only when the code is "0".
TEST(ResultRecord, CodesAndMessages) {
  const struct {
    LastErrorValue last;
    const char* code;
    const char* message;
  } cases[] = {
      {{"", ""}, "C0500", "TIKLO 결제가 종료되었습니다."},
      {{"0", "kept"}, "0", "정상처리"},
      {{"S2003", "서버 메시지"}, "S2003", "서버 메시지"},
  };
  for (const auto& c : cases) {
    PaymentResultValues values;
    values.approvalResultList = Json::Value(Json::arrayValue);
    Json::Value r = Parse(ResultJson(values, c.last, false, "APPROVAL"));
    EXPECT_EQ(r["ResCd"].asString(), c.code);
    EXPECT_EQ(r["ResMsg"].asString(), c.message);
    EXPECT_EQ(r.isMember("approvalResultList"), std::string(c.code) == "0");
  }
}

// Empty source members are left out of the native reply but present in the web reply.
TEST(NetCancelReply, LeavesEmptyMembersOutForNativeClients) {
  NetCancelAnswer answer{"0", "성공", "", ""};
  EXPECT_EQ(NetCancelJson(answer, false), "{\n   \"ResCd\" : \"0\",\n   \"ResMsg\" : \"성공\"\n}\n");
  Json::Value web = Parse(NetCancelJson(answer, true));
  EXPECT_TRUE(web.isMember("SourceResultCode"));
  EXPECT_TRUE(web.isMember("SourceMessage"));
}

}  // namespace
}  // namespace tiklo::gateway
