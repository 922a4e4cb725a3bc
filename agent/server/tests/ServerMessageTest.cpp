/*
 * Tests for the request builder and answer parser. AddField collects values as top-level members,
 * members of a nested object or members of array elements. BuildRequest writes them as one JSON
 * object with keys in ascending byte order and a trailing newline, then empties the builder.
 * FieldText reads a parsed answer by dotted path, and a "[]" path yields a count-prefixed,
 * pipe-separated list that SplitList takes apart. Parse fills the record of the type chosen by
 * SetType, and the last test checks that the sender parses local pay data only on the card-tag
 * stage.
 */
#include "agent/server/ServerMessage.h"

#include <gtest/gtest.h>

namespace tiklo::server {
namespace {

// "Upper" is expected first because uppercase letters have lower byte values than lowercase ones.
// The nested "extras" object is sorted the same way inside.
TEST(ServerMessage, TypedFieldsInAscendingByteOrder) {
  CServerMessage m;
  m.AddField("zeta", "", "z", kValueString, false, kFieldRoot);
  m.AddField("amount", "", "1200", kValueInt, false, kFieldRoot);
  m.AddField("flag", "", "true", kValueBool, false, kFieldRoot);
  // The expected output has false for "TRUE", so only the exact lowercase "true" becomes a JSON
  // true here.
  m.AddField("other", "", "TRUE", kValueBool, false, kFieldRoot);
  m.AddField("rate", "", "1.5", kValueNumber, false, kFieldRoot);
  m.AddField("Upper", "", "u", kValueString, false, kFieldRoot);
  // Nested fields that share a first name are gathered into one object under that name, with the
  // second argument as the member key.
  m.AddField("extras", "posVersion", "1.0.0", kValueString, false, kFieldNested);
  m.AddField("extras", "count", "7", kValueInt, false, kFieldNested);
  m.AddField("extras", "flag", "true", kValueBool, false, kFieldNested);  // mode 2: string unless integer
  // The expected text holds the non-ASCII value unescaped, byte for byte as added.
  m.AddField("name", "", "똠뷁", kValueString, false, kFieldRoot);
  EXPECT_EQ(m.BuildRequest(),
            "{\"Upper\":\"u\",\"amount\":1200,\"extras\":{\"count\":7,\"flag\":\"true\",\"posVersion\":\"1.0.0\"},"
            "\"flag\":true,\"name\":\"똠뷁\",\"other\":false,\"rate\":1.5,\"zeta\":\"z\"}\n");
  // The builder is empty after each build.
  EXPECT_EQ(m.BuildRequest(), "{}\n");
}

TEST(ServerMessage, OneArrayBuiltElementByElement) {
  CServerMessage m;
  for (int i = 0; i < 3; ++i) {
    m.AddField("list", "code", std::to_string(i), kValueString, false, kFieldArrayElement);
    // Passing true on amount closes the current element, and the next code starts a new one.
    // Inside each element the keys are still sorted, so amount comes before code.
    m.AddField("list", "amount", std::to_string(i * 100), kValueInt, true, kFieldArrayElement);
  }
  // After the last flag of the last element: a new element that is never attached.
  m.AddField("list", "code", "9", kValueString, false, kFieldArrayElement);
  EXPECT_EQ(m.BuildRequest(),
            "{\"list\":[{\"amount\":0,\"code\":\"0\"},{\"amount\":100,\"code\":\"1\"},{\"amount\":200,\"code\":\"2\"}]}\n");
  // A root field added after the build lands in a fresh object, which shows that the unattached
  // element was discarded by the previous build.
  m.AddField("x", "", "1", kValueString, false, kFieldRoot);
  EXPECT_EQ(m.BuildRequest(), "{\"x\":\"1\"}\n");  // no element or array left over
}

// A missing member gives a default per kind: "" for String, "0" for Integer, "false" for Boolean,
// "0.000000" for Number6 and "0.0" for Number1. A path with "[]" gives the count, then each item
// followed by "|". For example, two list amounts under Number6 give "2|1000.000000|250.250000|".
TEST(JsonFields, AccessRulesByPathFormAndKind) {
  Json::Value root;
  Json::CharReaderBuilder b;
  std::string errors;
  std::string text = R"({"resultCode":1100,"message":"미등록","flag":true,"str":"7",
    "result":{"posTid":"TK1","amount":1234.5,"n":3,"extras":{"blockKey":"BK","acm":10},
      "list":[{"code":"00","amount":1000,"ok":true},{"code":"10","amount":250.25}],
      "empty":[]}})";
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  // The reader is used with default settings, so the test data stays ordinary JSON.
  ASSERT_TRUE(r->parse(text.data(), text.data() + text.size(), &root, &errors));
  using K = FieldKind;
  struct Case {
    const char* path;
    K kind;
    const char* expected;
  };
  // Paths FieldText does not serve, such as a top level other than "result", more than two nested
  // levels or an empty path, come back as "0|" in these cases.
  const Case cases[] = {
      {"resultCode", K::Integer, "1100"},
      {"resultCode", K::String, "1100"},
      {"message", K::String, "미등록"},
      {"str", K::Integer, "7"},
      {"flag", K::Boolean, "true"},
      {"missing", K::String, ""},
      {"missing", K::Integer, "0"},
      {"missing", K::Boolean, "false"},
      {"missing", K::Number6, "0.000000"},
      {"missing", K::Number1, "0.0"},
      {"result.posTid", K::String, "TK1"},
      {"result.amount", K::Number6, "1234.500000"},
      {"result.amount", K::Number1, "1234.5"},
      {"result.n", K::Integer, "3"},
      {"result.extras.blockKey", K::String, "BK"},
      {"result.extras.acm", K::Number6, "10.000000"},
      {"result.extras.none", K::Integer, "0"},
      {"result.list[].code", K::String, "2|00|10|"},
      {"result.list[].amount", K::Number6, "2|1000.000000|250.250000|"},
      {"result.list[].ok", K::Boolean, "2|true|false|"},
      {"result.empty[].code", K::String, "0|"},
      {"result.none[].code", K::String, "0|"},
      {"other.key", K::String, "0|"},        // only "result" holds nested fields
      {"result.a.b.c", K::String, "0|"},     // too deep
      {"result.list[].x.y", K::String, "0|"},
      {"", K::String, "0|"},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldText(root, c.path, c.kind), c.expected) << c.path;
  // SplitList drops the leading count and the empty piece after the last "|".
  EXPECT_EQ(SplitList("2|00|10|"), (std::vector<std::string>{"00", "10"}));
  EXPECT_TRUE(SplitList("0|").empty());
  EXPECT_EQ(SplitList("3|a|"), (std::vector<std::string>{"a"}));  // fewer items than counted
  EXPECT_TRUE(SplitList("").empty());
  // Strings where numbers are expected (and the reverse) never throw.
  Json::Value odd;
  // A string where an integer is expected, and an array where a string is expected, fall back to
  // the kind's default instead of throwing.
  odd["resultCode"] = "abc";
  odd["message"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(FieldText(odd, "resultCode", K::Integer), "0");
  EXPECT_EQ(FieldText(odd, "message", K::String), "");
  // A root that is not an object yields "" for a nested path.
  EXPECT_EQ(FieldText(Json::Value("text"), "result.x", K::String), "");
}

// Parse returns 1 on success. totalVatAmount is read as Number1 ("100.0"), the missing
// totalTaxfreeAmount defaults to "0.0", and acmPoint, read from "extras", uses six decimals.
TEST(ServerMessage, ParsesIntoTheRecordOfTheCurrentType) {
  CServerMessage m(Stage::CardTag);
  m.SetType(kApproval);
  std::string answer = R"({"resultCode":0,"message":"OK","sourceResultCode":"0000","sourceMessage":"정상",
    "result":{"tradeNo":"TN1","totalVatAmount":100,"extras":{"acmPoint":10,"cardMerchantNo":"CM"},
    "approvalResultList":[{"paymentMethodCode":"00","approvalNo":"A1","approvalAmount":9000},
                          {"paymentMethodCode":"10","approvalNo":"A2|x","approvalAmount":1000}]}})";
  ASSERT_EQ(m.Parse(answer), 1);
  const ApprovalRecord& a = m.Approval();
  EXPECT_TRUE(a.Succeeded());
  EXPECT_EQ(a.sourceResultCode, "0000");
  EXPECT_EQ(a.tradeNo, "TN1");
  EXPECT_EQ(a.totalVatAmount, "100.0");
  EXPECT_EQ(a.totalTaxfreeAmount, "0.0");
  EXPECT_EQ(a.acmPoint, "10.000000");
  EXPECT_EQ(a.cardMerchantNo, "CM");
  EXPECT_EQ(a.paymentMethodCode, (StringList{"00", "10"}));
  EXPECT_EQ(a.approvalNo, (StringList{"A1", "A2|x"}));  // an item with "|" stays whole
  // List fields are split per element into StringList, and the whole element array is also kept in
  // approvalResultList.
  EXPECT_EQ(a.approvalAmount, (StringList{"9000.000000", "1000.000000"}));
  EXPECT_EQ(a.approvalResultList.size(), 2u);
  // RawAnswer returns the answer text exactly as passed to Parse.
  EXPECT_EQ(m.RawAnswer(), answer);

  // A new SetType of the type clears its record; other records stay.
  m.SetType(kCancel);
  EXPECT_EQ(m.Approval().tradeNo, "TN1");
  m.SetType(kApproval);
  EXPECT_EQ(m.Approval().tradeNo, "");
}

// Every unusable answer makes Parse return 0 and leaves the register record empty, with no partial
// fill.
TEST(ServerMessage, UnusableAnswersFailTheParse) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "<html>busy</html>"},
      {"cut JSON", R"({"resultCode":0,"message":"OK","result":{)"},
      {"not UTF-8", std::string("{\"message\":\"\xC0\xAF\"}")},
      {"not an object", "[1,2]"},
      {"nested too deeply", std::string(5000, '[') + std::string(5000, ']')},
  };
  for (const auto& c : cases) {
    CServerMessage m;
    m.SetType(kPosRegister);
    EXPECT_EQ(m.Parse(c.text), 0) << c.name;
    EXPECT_TRUE(m.Register().Empty()) << c.name;
  }
  CServerMessage m;
  m.SetType(kPosRegister);
  // A leading comment is accepted, so the reader allows comments.
  EXPECT_EQ(m.Parse("// comments are allowed\n{\"message\":\"OK\"}"), 1);
  EXPECT_EQ(m.Register().resultCode, "0");  // a missing integer is "0", not empty
}

// Only otc, uuid and type are read; the extra member is ignored, and the digits of otc stay a
// string.
TEST(ServerMessage, LocalPayDataTextIsParsedWithoutConversion) {
  CServerMessage m(Stage::CardTag);
  m.SetType(kPayData);
  ASSERT_EQ(m.Parse(R"({"otc":"123456789012","uuid":"u-1","type":"NFC","extra":1})"), 1);
  EXPECT_EQ(m.PayData().otc, "123456789012");
  EXPECT_EQ(m.PayData().uuid, "u-1");
  EXPECT_EQ(m.PayData().type, "NFC");
}

TEST(ServerMessage, Utf8Check) {
  // A four-byte sequence is accepted alongside two- and three-byte ones.
  EXPECT_TRUE(IsValidUtf8("abc 똠뷁 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xEB\x98"));          // cut
  EXPECT_FALSE(IsValidUtf8("\xB6\xC8"));          // code page 949 bytes
}

}  // namespace
}  // namespace tiklo::server

#include "agent/server/ServerSender.h"

namespace tiklo::server {
namespace {

// On the card-tag stage, ParseLocal sets the message type to kPayData and fills its record. A
// failed parse returns 0 and leaves the pay-data record empty, which clears the otc from the
// earlier success.
TEST(ServerSender, LocalParseOnlyOnTheCardTagStage) {
  CServerMessage cardTag(Stage::CardTag);
  CServerSender sender(Stage::CardTag, cardTag);
  EXPECT_EQ(sender.ParseLocal(R"({"otc":"998877","uuid":"U","type":"BLE"})"), 1);
  EXPECT_EQ(cardTag.Type(), kPayData);
  EXPECT_EQ(cardTag.PayData().otc, "998877");
  EXPECT_EQ(sender.ParseLocal("not json"), 0);
  EXPECT_EQ(cardTag.PayData().otc, "");

  CServerMessage home(Stage::Home);
  CServerSender homeSender(Stage::Home, home);
  // On the home stage the same kind of text is refused with 0 even though it is valid JSON.
  EXPECT_EQ(homeSender.ParseLocal(R"({"otc":"1"})"), 0);
}

}  // namespace
}  // namespace tiklo::server
