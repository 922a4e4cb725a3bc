// Signature, product list, secret masking, exchange table and registration store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/server/ExchangeTypes.h"
#include "agent/server/ProductList.h"
#include "agent/server/RequestSignature.h"
#include "agent/server/SecretMask.h"
#include "agent/server/ServerMessage.h"
#include "agent/server/ShopRegistration.h"
#include "common/Codec.h"
#include "common/IniFile.h"
#include "common/testing/TempDir.h"

namespace tiklo::server {
namespace {

TEST(RequestSignature, HmacSha256OfTokenAndPosTid) {
  // HMAC-SHA256 test case 2 of RFC 4231, split into token and posTid.
  std::string sig = ComputeSignature("Jefe", "what do ya want ", "for nothing?");
  auto raw = Base64Decode(sig);
  ASSERT_TRUE(raw);
  EXPECT_EQ(HexUpper(*raw), "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
}

TEST(ProductList, ParsedIntoProducts) {
  const std::string s = "\x02", e = "\x03", f = "\x01";
  // Products are framed by STX and ETX, and fields are separated by 0x01. The second argument
  // gives the fields per product: five here, the last being the promotion flag.
  auto five = ParseProductList(s + "P1" + f + "커피" + f + "1,200원" + f + "2" + f + "Y" + f + "P2" + f + "빵" + f +
                                   "3000" + f + "1" + f + "N" + e,
                               "5");
  ASSERT_TRUE(five);
  ASSERT_EQ(five->size(), 2u);
  // The amount "1,200원" is reduced to its digits, "1200".
  EXPECT_EQ((*five)[0].productUnitAmount, "1200");
  EXPECT_EQ((*five)[0].promotionYn, "Y");
  // hasPromotion is set for the second product even though its flag is "N", so it follows the
  // five-field form and not the flag's value.
  EXPECT_TRUE((*five)[1].hasPromotion);

  CServerMessage m;
  // The products become one productInfoList array, with the quantity as an integer and the unit
  // amount as a number (1200.0).
  AddProductInfoList(m, *five);
  EXPECT_EQ(m.BuildRequest(),
            "{\"productInfoList\":[{\"productCode\":\"P1\",\"productName\":\"커피\",\"productQuantity\":2,"
            "\"productUnitAmount\":1200.0,\"promotionYn\":\"Y\"},{\"productCode\":\"P2\",\"productName\":\"빵\","
            "\"productQuantity\":1,\"productUnitAmount\":3000.0,\"promotionYn\":\"N\"}]}\n");

  struct Bad {
    std::string list;
    const char* count;
  };
  const Bad bad[] = {
      {"P1" + f + "a" + f + "1" + f + "1", "4"},          // no STX/ETX
      {s + e, "4"},                                       // empty
      {s + "P1" + f + "a" + f + "1" + e, "4"},            // not a multiple
      {s + "P1" + f + "a" + f + "1" + e, "3"},            // below 4
      {s + "a" + f + "b" + f + "c" + f + "d" + f + "e" + f + "f" + e, "6"},  // above 5
  };
  // Each malformed list, or a field count other than 4 or 5, makes ParseProductList return
  // nothing.
  for (const auto& b : bad) EXPECT_FALSE(ParseProductList(b.list, b.count)) << b.count;
}

TEST(SecretMask, SecretMembersNeverInTheClear) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Values of the secret members are replaced by "****" at any depth, numbers included, and
  // spacing around the colon is kept. An escaped quote does not end the string early, and a member
  // name that appears as a value is left alone.
  const Case cases[] = {
      {R"({"apiKey":"abc123","posTid":"TK1"})", R"({"apiKey":"****","posTid":"TK1"})"},
      {R"({"pinCode" : "1234\"5","x":1})", R"({"pinCode" : "****","x":1})"},
      {R"({"result":{"list":[{"approvalCardNo":"1234-56"}],"blockKey":77}})",
       R"({"result":{"list":[{"approvalCardNo":"****"}],"blockKey":****}})"},
      {R"x({"message":"apiKey","orvilInfo":"QUJD)x", R"x({"message":"apiKey","orvilInfo":"****")x"},  // cut text
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
  // XorBase64 XORs each byte with the key and Base64-encodes the result, and the loop below undoes
  // it.
  std::string masked = XorBase64("RECV", 0x5A);
  auto back = Base64Decode(masked);
  ASSERT_TRUE(back);
  for (char& ch : *back) ch = static_cast<char>(static_cast<unsigned char>(ch) ^ 0x5A);
  EXPECT_EQ(*back, "RECV");
}

TEST(ExchangeTypes, PathsAndStages) {
  struct Case {
    int type;
    const char* path;
  };
  // Types 300 to 308 map to server paths. 306 has an empty path, and 305 has no entry at all.
  const Case cases[] = {{300, "/pos/v1/registration"},   {301, "/pos/v3/services"},
                        {302, "/auth/v1/authentication"}, {303, "/payment/v1/approval"},
                        {304, "/payment/v1/cancel"},      {306, ""},
                        {307, "/pos/v1/getBizNumberChangeAllow"}, {308, "/pos/v1/dongleStatus"}};
  for (const auto& c : cases) {
    ASSERT_NE(FindExchangeType(c.type), nullptr);
    EXPECT_STREQ(FindExchangeType(c.type)->path, c.path);
  }
  EXPECT_EQ(FindExchangeType(305), nullptr);
  EXPECT_TRUE(StageServes(Stage::Home, 307));
  EXPECT_FALSE(StageServes(Stage::Barcode, 303));
  EXPECT_TRUE(StageServes(Stage::CardTag, 308));
  // The card-tag stage allows local parsing, and the confirm stage logs received text masked.
  EXPECT_TRUE(StageInfo(Stage::CardTag).localParse);
  EXPECT_TRUE(StageInfo(Stage::Confirm).maskedRecvLog);
}

TEST(ShopRegistration, StoredPrivatelyAndDeleted) {
  test::TempDir dir;
  std::string path = dir.file("TIKLO_SHOPINFO.ini");
  // A foreign section is written first to show that deleting the registration keeps it.
  ASSERT_TRUE(ini::WriteString(path, "OTHER", "keep", "1"));
  ShopInfo shop{"TK00000001", "1234567890", std::string(60, 'k'), "V001"};
  ASSERT_TRUE(WriteShopRegistration(path, shop));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The registration file is readable and writable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ShopInfo back = ReadShopRegistration(path);
  EXPECT_EQ(back.posTid, shop.posTid);
  EXPECT_EQ(back.apiKey, shop.apiKey);
  EXPECT_TRUE(IsRegistered(back));
  ASSERT_TRUE(DeleteShopRegistration(path));
  back = ReadShopRegistration(path);
  EXPECT_FALSE(IsRegistered(back));
  EXPECT_EQ(back.vanPosTid, "");
  EXPECT_EQ(ini::GetString(path, "OTHER", "keep", ""), "1");
  // Deleting a registration from a file that does not exist still reports success.
  EXPECT_TRUE(DeleteShopRegistration(dir.file("absent.ini")));
  // An empty API key counts as unregistered.
  shop.apiKey = "";
  EXPECT_FALSE(IsRegistered(shop));
}

}  // namespace
}  // namespace tiklo::server
