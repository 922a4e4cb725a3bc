/*
 * Tests how CPosRequest reads the POS's JSON. The cases cover which commands write into the bound
 * PaymentValues, the normalisations a TikloRun request applies, fields kept across requests,
 * non-string members read as text, unreadable input clearing the request but not the payment
 * values, and partial reads. MaskSecrets is tested alone and through the log of received text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/gateway/LogMasking.h"
#include "agent/gateway/PosRequest.h"
#include "common/Codec.h"
#include "common/SimpleLog.h"
#include "common/testing/TempDir.h"

namespace tiklo::gateway {
namespace {

// A Status request reads only the command, TRID and mode, and ignores its TotalAmount. GetField
// returns "" for the indexes -1 and 14.
TEST(PosRequest, StatusReadsCommandAndTridOnly) {
  PaymentValues pay;
  pay.TotalAmount = "1000";
  CPosRequest req(pay);
  ASSERT_EQ(req.ParseRequest(R"({"Cmd":"Status","TikloTRID":"T1","TotalAmount":"5"})"), 1);
  EXPECT_EQ(req.GetField(kFieldCmd), "Status");
  EXPECT_EQ(req.GetField(kFieldTikloTRID), "T1");
  EXPECT_EQ(req.GetField(kFieldTikloMode), "");
  EXPECT_EQ(pay.TotalAmount, "1000");  // only "TikloRun" touches payment values
  EXPECT_EQ(req.GetField(-1), "");
  EXPECT_EQ(req.GetField(14), "");
}

// Traced normalisations: KtcCertNo "ABC" is padded with 29 '#' to 32 characters, SignEventUseYN
// becomes "N" when AsyncRunYN is "N", and SignpadVanCorpCode falls back to VanCode when absent. In
// the second request a 32-character KtcCertNo is kept as it is, an explicit SignpadVanCorpCode
// wins, and DongleBaudRate "38400" sets dongleLineSpeed.
TEST(PosRequest, RunAppliesTheNormalisations) {
  PaymentValues pay;
  pay.dongleLineSpeed = 9600;
  CPosRequest req(pay);
  ASSERT_EQ(req.ParseRequest(R"({"Cmd":"TikloRun","TikloTRID":"T2","TikloMode":"N","TotalAmount":"1004",
      "VanCode":"VAN9","KtcCertNo":"ABC","AsyncRunYN":"N","SignEventUseYN":"Y"})"),
            1);
  EXPECT_EQ(pay.TotalAmount, "1004");
  EXPECT_EQ(pay.ProductListFieldCount, "4");
  EXPECT_EQ(pay.KtcCertNo, "ABC" + std::string(29, '#'));
  EXPECT_EQ(pay.SignEventUseYN, "N");
  EXPECT_EQ(pay.SignpadVanCorpCode, "VAN9");
  EXPECT_EQ(pay.dongleLineSpeed, 9600);  // empty DongleBaudRate keeps the speed

  ASSERT_EQ(req.ParseRequest(R"({"Cmd":"TikloRun","DongleBaudRate":"38400","KtcCertNo":")" + std::string(32, 'K') +
                             R"(","AsyncRunYN":"Y","SignEventUseYN":"Y","SignpadVanCorpCode":"SP","VanCode":"V"})"),
            1);
  EXPECT_EQ(pay.dongleLineSpeed, 38400);
  EXPECT_EQ(pay.KtcCertNo, std::string(32, 'K'));
  EXPECT_EQ(pay.SignEventUseYN, "Y");
  EXPECT_EQ(pay.SignpadVanCorpCode, "SP");
  EXPECT_EQ(pay.TotalAmount, "");  // a missing member replaces the old value
}

// WindowTopMostYN changes only when a request carries it: a TikloRun without it leaves "Y", and a
// later Status with "N" replaces it.
TEST(PosRequest, WindowTopMostIsKeptAcrossRequests) {
  PaymentValues pay;
  CPosRequest req(pay);
  req.ParseRequest(R"({"Cmd":"Status","WindowTopMostYN":"Y"})");
  req.ParseRequest(R"({"Cmd":"TikloRun"})");
  EXPECT_EQ(pay.WindowTopMostYN, "Y");
  req.ParseRequest(R"({"Cmd":"Status","WindowTopMostYN":"N"})");
  EXPECT_EQ(pay.WindowTopMostYN, "N");
}

// Numbers and booleans are read as their JSON text, -3 keeps its sign, and null reads as "".
TEST(PosRequest, MembersReadAsText) {
  PaymentValues pay;
  CPosRequest req(pay);
  ASSERT_EQ(req.ParseRequest(R"({"Cmd":"TikloRun","TikloTRID":12,"TikloMode":true,"TotalAmount":1500,
      "PointAmt":null,"CouponAmt":-3})"),
            1);
  EXPECT_EQ(req.GetField(kFieldTikloTRID), "12");
  EXPECT_EQ(req.GetField(kFieldTikloMode), "true");
  EXPECT_EQ(pay.TotalAmount, "1500");
  EXPECT_EQ(pay.PointAmt, "");
  EXPECT_EQ(pay.CouponAmt, "-3");
  // The network-cancel answer carries resultCode as a number.
  ASSERT_EQ(req.ParseNetCancelAnswer(R"({"resultCode":0,"message":"정상","sourceResultCode":"0000"})"), 1);
  EXPECT_EQ(req.GetField(kFieldResultCode), "0");
  EXPECT_EQ(req.GetField(kFieldMessage), "정상");
  EXPECT_EQ(req.GetField(kFieldSourceResultCode), "0000");
  EXPECT_EQ(req.GetField(kFieldSourceMessage), "");
}

// Each text follows a readable "Old" request. The test expects the fields to be cleared to ""
// while the payment values keep their earlier contents. Arrays or objects as member values, a
// top-level array or string, a truncated object and 5000 levels of nesting all count as
// unreadable.
TEST(PosRequest, UnreadableRequestsChangeNothing) {
  const char* cases[] = {
      "not json",
      "",
      "[1,2]",
      "\"text\"",
      R"({"Cmd":["Status"]})",
      R"({"Cmd":"TikloRun","TotalAmount":{"v":1}})",
      R"({"Cmd":"Status","WindowTopMostYN":[]})",
      R"({"Cmd":"Status")",
  };
  const std::string deep = R"({"Cmd":"Status","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  std::vector<std::string> texts(std::begin(cases), std::end(cases));
  texts.push_back(deep);  // the reader gives up on deep nesting: unreadable, not a crash
  for (const std::string& text : texts) {
    PaymentValues pay;
    pay.TotalAmount = "77";
    pay.WindowTopMostYN = "Y";
    CPosRequest req(pay);
    ASSERT_EQ(req.ParseRequest(R"({"Cmd":"Old","TikloTRID":"OLD"})"), 1);
    EXPECT_EQ(req.ParseRequest(text), 0) << text;
    EXPECT_EQ(req.GetField(kFieldCmd), "") << text;
    EXPECT_EQ(req.GetField(kFieldTikloTRID), "") << text;
    EXPECT_EQ(pay.TotalAmount, "77") << text;
    EXPECT_EQ(pay.WindowTopMostYN, "Y") << text;
  }
}

// A second ParseSign without SignData or SignPath clears both. ParseHeader reads the header fields
// and leaves Barcode as it was. ClearInterfaceVersion empties the version that ParseRequest read.
TEST(PosRequest, PartialReadsClearTheirFieldsFirst) {
  CPosRequest req;
  ASSERT_EQ(req.ParseSign(R"({"Cmd":"SendSignData","SignData":"AAA","SignLen":"3","Result":"OK","SignPath":"p","SignEtc":"e"})"), 1);
  EXPECT_EQ(req.GetField(kFieldSignData), "AAA");
  ASSERT_EQ(req.ParseSign(R"({"Cmd":"SendSignData","SignLen":"0"})"), 1);
  EXPECT_EQ(req.GetField(kFieldSignData), "");
  EXPECT_EQ(req.GetField(kFieldSignPath), "");
  ASSERT_EQ(req.ParseBarcode(R"({"Cmd":"SendBarcode","Barcode":"123"})"), 1);
  EXPECT_EQ(req.GetField(kFieldBarcode), "123");
  ASSERT_EQ(req.ParseHeader(R"({"Cmd":"TikloEnd","TikloTRID":"X","Barcode":"999"})"), 1);
  EXPECT_EQ(req.GetField(kFieldCmd), "TikloEnd");
  EXPECT_EQ(req.GetField(kFieldBarcode), "123");  // the header read leaves it alone
  req.ParseRequest(R"({"Cmd":"Status","interfaceVersion":"2.1"})");
  EXPECT_EQ(req.GetField(kFieldInterfaceVersion), "2.1");
  req.ClearInterfaceVersion();
  EXPECT_EQ(req.GetField(kFieldInterfaceVersion), "");
}

// SignPadWorkKey and SignData values are replaced entirely, including numbers, which stay
// unquoted. A barcode of 16 digits keeps its first and last four (1234****3456), while "123" is
// masked whole. The escaped quote inside SignData does not end the mask early, unterminated values
// are masked to the end of the text, and text without secrets passes unchanged.
TEST(LogMasking, SecretsNeverShowInTheClear) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"SignPadWorkKey":"0123456789ABCDEF","Cmd":"TikloRun"})", R"({"SignPadWorkKey":"****","Cmd":"TikloRun"})"},
      {R"({"SignData" : "QUJD\"RA=="})", R"({"SignData" : "****"})"},
      {R"({"Barcode":"1234567890123456"})", R"({"Barcode":"1234****3456"})"},
      {R"({"Barcode":"123"})", R"({"Barcode":"****"})"},
      {R"({"SignPadWorkKey":12345,"x":1})", R"({"SignPadWorkKey":****,"x":1})"},
      {R"({"SignData":"unterminated)", R"({"SignData":"****)"},
      {R"(broken "SignPadWorkKey": "abc)", R"(broken "SignPadWorkKey": "****)"},
      {R"({"Cmd":"Status"})", R"({"Cmd":"Status"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

// The second request is cut short and fails to parse. The log must still show the receive and
// failure lines, and the secret value from neither request.
TEST(PosRequest, ReceivedTextIsLoggedMasked) {
  tiklo::test::TempDir dir;
  ASSERT_TRUE(Log().Start(LOG_DEBUG, dir.path(), "mask_", true, false));
  CPosRequest req;
  req.ParseRequest(R"({"Cmd":"TikloRun","SignPadWorkKey":"SECRETKEY123"})");
  req.ParseRequest(R"({"Cmd":"TikloRun","SignPadWorkKey":"SECRETKEY456")");  // does not parse
  std::string path = Log().CurrentFilePath();
  Log().Stop();
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = Cp949ToUtf8Lossy(all.str());
  EXPECT_EQ(text.find("SECRETKEY"), std::string::npos) << text;
  EXPECT_NE(text.find("RECV_DATA : ["), std::string::npos);
  EXPECT_NE(text.find("JsonReadData FAIL"), std::string::npos);
  EXPECT_NE(text.find("PARSING FAIL MGS : ["), std::string::npos);
}

}  // namespace
}  // namespace tiklo::gateway
