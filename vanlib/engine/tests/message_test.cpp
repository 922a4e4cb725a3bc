/*
 * Checks request cutting, the code tables, security trailers, the secured builders, flag
 * rewriting, registration requests and answers, and cancel building. frameOf and requestFields
 * build STX-to-ETX frames without LRC, which tests pass through withLrc where a reader or decoder
 * checks it. BuilderTest gives every test a fresh TempEnv key store with a RegistrationStore over
 * it. Its builder tests register a terminal ID, may write a security record, then cut and build
 * the request.
 */
#include "cancel_builder.h"
#include "card_cipher.h"
#include "code_tables.h"
#include "control_bytes.h"
#include "cp949.h"
#include "fields.h"
#include "frame.h"
#include "message_builder.h"
#include "registration_store.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace qdn;
using namespace qdn::engine;

namespace {

// Joins the fields with FS between STX and ETX; no LRC is added.
std::string frameOf(const std::vector<std::string>& fields) {
    std::string s(1, STX);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) s += FS;
        s += fields[i];
    }
    s += ETX;
    return s;
}

// Five leading fields, then fillers named by their field index, so 20 extras give F5 to F24 and 24
// FS.
std::vector<std::string> requestFields(const std::string& code, const std::string& tid, const std::string& entry,
                                       const std::string& card, int extra) {
    std::vector<std::string> f = {"QDN1", code, tid, entry, card};
    for (int i = 0; i < extra; ++i) f.push_back("F" + std::to_string(i + 5));
    return f;
}

int countFs(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == FS;
    return n;
}

}  // namespace

// fsKept counts the FS before the appended N as well, e.g. code 1100 keeps fields 0 to 10 and ends
// "F10" FS N ETX.
TEST(RequestCut, KeepsUpToTheNthFsThenNAndEtx) {
    struct Case {
        int code;
        int fsKept;
    };
    for (Case c : {Case {1100, 11}, Case {1102, 12}, Case {1104, 13}, Case {1106, 14}, Case {1103, 15},
                   Case {1705, 16}, Case {1700, 18}}) {
        std::string req = frameOf(requestFields(std::to_string(c.code), "T1", "01", "4111", 20));
        CutResult cut = cutRequest(req, c.code);
        ASSERT_TRUE(cut.ok) << c.code;
        EXPECT_EQ(countFs(cut.text), c.fsKept) << c.code;
        const std::string nEtx = {FS, 'N', ETX};
        EXPECT_EQ(cut.text.substr(cut.text.size() - 3), nEtx) << c.code;
    }
}

TEST(RequestCut, NeverSecuredCodesWholeCodesAndShortRequests) {
    // Code 9000 is never cut, 1120 comes back whole even with only three extras, and 1100 with two
    // extras has too few FS for its cut.
    std::string req9000 = frameOf(requestFields("9000", "T1", "01", "4111", 20));
    EXPECT_FALSE(cutRequest(req9000, 9000).ok);
    std::string req1120 = frameOf(requestFields("1120", "T1", "01", "4111", 3));
    CutResult whole = cutRequest(req1120, 1120);
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.text, req1120);
    std::string shortReq = frameOf(requestFields("1100", "T1", "01", "4111", 2));
    EXPECT_FALSE(cutRequest(shortReq, 1100).ok) << "fewer FS than the cut needs";
}

TEST(CodeTables, ResponseCodePositionAndTexts) {
    EXPECT_EQ(responseCodeOffset(1100), 12u);
    EXPECT_EQ(responseCodeOffset(1121), 17u);
    EXPECT_EQ(responseCodeOffset(9800), 17u);
    EXPECT_EQ(responseCodeOffset(9400), 1u);
    EXPECT_STREQ(cancelDoneText(1100), "신용 망취소 완료");
    EXPECT_STREQ(cancelDoneText(7607), "현금 망취소 완료");
    // A code with no text of its own gets the third, general text.
    EXPECT_STREQ(cancelDoneText(1234), "기타 망취소 완료");
    EXPECT_TRUE(waitsForClosingEot(1100));
    EXPECT_FALSE(waitsForClosingEot(1102));
    EXPECT_EQ(builderFor(1122), BuilderFamily::Credit112x);
    EXPECT_EQ(builderFor(7605), BuilderFamily::CashSecond);
    EXPECT_EQ(builderFor(9000), BuilderFamily::None);
}

TEST(ResponseCode, ReadOnlyWhereTheFrameHoldsIt) {
    std::string resp = frameOf({"QDNVAN0001", "0000", "x"});
    EXPECT_EQ(responseCodeOf(resp, 1100).value_or(""), "0000");
    EXPECT_FALSE(responseCodeOf(std::string("\x02QDN"), 1100).has_value());
    // For 1121 the code is read at offset 17, so the "0000" at offset 12 of this frame must not
    // come back as the code.
    EXPECT_FALSE(responseCodeOf(resp, 1121).has_value() && responseCodeOf(resp, 1121) == "0000");
}

TEST(SecurityTrailer, NoRecordForm) {
    // With no record the trailer is flag N, five empty fields and a final N before ETX.
    const std::string noRecord = {FS, 'N', FS, FS, FS, FS, FS, 'N', ETX};
    EXPECT_EQ(securityTrailer('N', nullptr), noRecord);
    SecurityRecord r;
    r.tid = "QDN0000001";
    r.cryptKeyB64 = "S0VZ";
    r.cryptDataB64 = "REFUQQ==";
    r.dateTime = "2024010112000000";
    // With a record the terminal ID is padded to 16 characters with blanks, followed by key, data
    // and date.
    std::string t = securityTrailer('Y', &r);
    const std::string yes = {FS, 'Y', FS};
    EXPECT_EQ(t, yes + "QDN0000001      " + FS + "S0VZ" + FS + "REFUQQ==" + FS +
                     "2024010112000000" + FS + "N" + ETX);
}

class BuilderTest : public ::testing::Test {
protected:
    test::TempEnv env;
    platform::KeyStore keys = env.keys();
    RegistrationStore store {keys};
    CompanyRecord company {"Shop", "C001", "SN00000001", "1.0.0", "20240101"};
    const std::string cardKey = "6A1F47B09E2C5D83";

    // Saves an approved answer so the ID enters the terminal-ID list that isTerminalRegistered
    // checks.
    void registerTid(const std::string& tid) {
        RegistrationValues v {"0000", "QUJDRA==", "1024", "SEED1", tid};
        ASSERT_TRUE(store.saveRegistration(v, "SN00000001", nullptr));
    }
    // Sets READ_NO to the record number and writes the record under a two-digit subkey, e.g. 7
    // gives DATA\07.
    void writeRecord(int number, const std::string& cardNo) {
        using platform::RootKey;
        std::string data = std::string(kRecordsKey);
        keys.CreateRegKey(RootKey::CurrentUser, data);
        keys.SetRegInt(RootKey::CurrentUser, data, "READ_NO", static_cast<uint32_t>(number));
        std::string k = data + "\\" + (number < 10 ? "0" : "") + std::to_string(number);
        keys.CreateRegKey(RootKey::CurrentUser, k);
        keys.SetRegStr(RootKey::CurrentUser, k, "CARD_NO", cardNo);
        keys.SetRegInt(RootKey::CurrentUser, k, "ERROR_CODE", 0);
        keys.SetRegBinary(RootKey::CurrentUser, k, "CRYPT_DATA", "crypt-data");
        keys.SetRegBinary(RootKey::CurrentUser, k, "CRYPT_KEY", "crypt-key");
        keys.SetRegStr(RootKey::CurrentUser, k, "DATE_TIME", "2024010112000000");
    }
};

// A clear card with entry "01" uses no record: the builder adds an empty field after F10, then the
// N-flag trailer.
TEST_F(BuilderTest, UnsecuredCardGivesEmptyFieldBeforeTheNFlag) {
    registerTid("QDN0000001");
    std::string req = frameOf(requestFields("1100", "QDN0000001", "01", "4111111111111111=2512", 20));
    CutResult cut = cutRequest(req, 1100);
    BuildResult b = buildSecured(BuilderFamily::Credit, cut.text, store, company, cardKey);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.flag, 'N');
    // ... F10 FS (empty field) FS N FS FS FS FS FS N ETX
    std::string tail = std::string("F10") + FS + FS + "N" + FS + FS + FS + FS + FS + "N" + ETX;
    EXPECT_EQ(b.request.substr(b.request.size() - tail.size()), tail);
}

// An ID missing from the list gives status -2 and reports that ID in b.tid.
TEST_F(BuilderTest, UnregisteredTerminalIdIsRefused) {
    registerTid("QDN0000001");
    std::string req = frameOf(requestFields("1100", "QDN9999999", "01", "4111", 20));
    BuildResult b = buildSecured(BuilderFamily::Credit, cutRequest(req, 1100).text, store, company, cardKey);
    EXPECT_EQ(b.status, -2);
    EXPECT_EQ(b.tid, "QDN9999999");
}

// Entry "20" with an encrypted track: the builder decrypts it, finds record 7 with the same card
// number, puts the bare number in field 4 and sends the Y trailer.
TEST_F(BuilderTest, EncryptedCardMatchingTheRecordIsSentWithTheRecord) {
    registerTid("QDN0000001");
    writeRecord(7, "4111111111111111");
    std::string enc = trackCipher(CipherMode::Encrypt, "4111111111111111=2512", cardKey);
    std::string req = frameOf(requestFields("1100", "QDN0000001", "20", enc, 20));
    BuildResult b = buildSecured(BuilderFamily::Credit, cutRequest(req, 1100).text, store, company, cardKey);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.flag, 'Y');
    std::vector<std::string> f = splitFields(frameBody(b.request), FS);
    EXPECT_EQ(f[4], "4111111111111111");
    const std::string yes = {FS, 'Y', FS};
    EXPECT_NE(b.request.find(yes), std::string::npos);
}

TEST_F(BuilderTest, EncryptedCardNotMatchingTheRecordIsRefused) {
    registerTid("QDN0000001");
    // The stored record holds another card number, so the build is refused with -1.
    writeRecord(7, "5555555555554444");
    std::string enc = trackCipher(CipherMode::Encrypt, "4111111111111111=2512", cardKey);
    std::string req = frameOf(requestFields("1100", "QDN0000001", "20", enc, 20));
    EXPECT_EQ(buildSecured(BuilderFamily::Credit, cutRequest(req, 1100).text, store, company, cardKey).status, -1);
}

TEST(FlagRewrite, MatchesOnlyAFieldThatIsExactlyN) {
    // The terminal ID and card field hold an "N" that must not count.
    std::string req = frameOf({"PXPT", "1104", "TN12345", "01", "N4111111111111111", "x", "N", "y"});
    // The first field that is exactly "N" gets an empty field before it and ends the frame, so "y"
    // after it is dropped.
    auto out = rewriteAtFlag(req);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, std::string("\x02PXPT") + FS + "1104" + FS + "TN12345" + FS + "01" + FS + "N4111111111111111" + FS +
                        "x" + FS + FS + "N" + ETX);
    // A frame with no field exactly "N" gives nullopt.
    EXPECT_FALSE(rewriteAtFlag(frameOf({"PXPT", "1104", "TN1", "01", "card"})).has_value());
}

TEST(RegistrationRequest, FixedWidthFieldsAndCompanyValues) {
    std::string req = frameOf({"QDN1", "9900", "T1", "A", "B", "C"});
    CompanyRecord c {"Shop", "C001", "SN1", "1.0", "20240101"};
    // Fields 2 to 5 are blank-padded to 15, 4, 15 and 15 characters, then the company code,
    // serial, version and install date follow; the name is not sent.
    std::string out = buildRegistrationRequest(req, c);
    EXPECT_EQ(out, std::string("\x02QDN1") + FS + "9900" + FS + "T1             " + FS + "A   " + FS +
                       "B              " + FS + "C              " + FS + "C001" + FS + "SN1" + FS + "1.0" + FS +
                       "20240101" + ETX);
    EXPECT_TRUE(buildRegistrationRequest(frameOf({"QDN1", "9900"}), c).empty());
}

namespace {
// Builds an answer with the response code at field 1, the key field at 14, length at 15, cipher at
// 16, 1024 filler bytes at 17 and the 16-character terminal ID at 18, closed with an LRC.
std::string registrationAnswer(const std::string& code, const std::string& keyField) {
    std::vector<std::string> f = {"QDNVAN0001", code, "T1             "};
    for (int i = 3; i < 14; ++i) f.push_back("f" + std::to_string(i));
    f.push_back(keyField);
    f.push_back("1024");
    f.push_back("SEED1");
    f.push_back(std::string(1024, 'D'));
    f.push_back("QDN0000001      ");
    return withLrc(frameOf(f));
}
}  // namespace

TEST(RegistrationAnswer, ApprovedAnswerKeepsKeyAndGivesCallerTheTerminalId) {
    RegistrationAnswer a = decodeRegistrationAnswer(registrationAnswer("0000", std::string(512, 'A')), true);
    ASSERT_TRUE(a.approved);
    EXPECT_EQ(a.values.publicKeyB64.size(), 512u);
    EXPECT_EQ(a.values.keyLength, "1024");
    EXPECT_EQ(a.values.blockCipher, "SEED1");
    EXPECT_EQ(a.values.assignedTid, "QDN0000001      ");
    EXPECT_TRUE(lrcMatches(a.toCaller));
    // The answer passed on has 15 fields with the assigned terminal ID last, at index 14.
    std::vector<std::string> f = splitFields(frameBody(a.toCaller), FS);
    ASSERT_EQ(f.size(), 15u);
    EXPECT_EQ(f[14], "QDN0000001      ");
}

TEST(RegistrationAnswer, RefusalOrTextInKeyFieldIsNotKept) {
    for (auto [code, key] : {std::pair<std::string, std::string> {"8001", "refused"},
                             {"0000", platform::toCp949("정상처리")}}) {
        RegistrationAnswer a = decodeRegistrationAnswer(registrationAnswer(code, key), true);
        EXPECT_FALSE(a.approved) << code;
        EXPECT_TRUE(lrcMatches(a.toCaller));
    }
    EXPECT_FALSE(decodeRegistrationAnswer(registrationAnswer("0000", std::string(512, 'A')), false).approved);
}

TEST(CancelBuilder, CreditApprovalGivesCode1109AndApprovalNumber) {
    std::string req = frameOf(requestFields("1100", "QDN0000001", "01", "4111111111111111=2512", 20));
    std::string resp = withLrc(frameOf({"QDNVAN0001", "0000", "T", "a", "b", "c", "12345678", "d", "20240101120000", "x"}));
    // A 1100 approval becomes code 1109; field 10 takes the first six digits of the approval
    // number 12345678 and field 11 the answer's date-time.
    auto c = buildCancel(req, resp, 1100, 0, nullptr);
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(lrcMatches(*c));
    std::vector<std::string> f = splitFields(frameBody(*c), FS);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[0], "QDN1");
    EXPECT_EQ(f[1], "1109");
    EXPECT_EQ(f[2], "QDN0000001");
    EXPECT_EQ(f[10], "123456");
    EXPECT_EQ(f[11], "20240101120000");
}

TEST(CancelBuilder, RefusalUnknownCodeAndFlags) {
    std::string req = frameOf(requestFields("1100", "T", "01", "4111", 20));
    std::string refused = withLrc(frameOf({"QDNVAN0001", "8001", "T"}));
    // A refused answer and the unknown code 1234 both give nullopt.
    EXPECT_FALSE(buildCancel(req, refused, 1100, 0, nullptr).has_value());
    std::string ok = withLrc(frameOf({"QDNVAN0001", "0000", "T", "a", "b", "c", "12345678", "d", "e", "x"}));
    EXPECT_FALSE(buildCancel(req, ok, 1234, 0, nullptr).has_value());
    auto n = buildCancel(req, ok, 1100, 'N', nullptr);
    ASSERT_TRUE(n.has_value());
    std::string tail = std::string {FS, 'N', FS, FS, FS, FS, ETX};
    // The size minus one skips the LRC, leaving FS N, four empty fields and ETX at the end.
    EXPECT_EQ(n->substr(n->size() - 1 - tail.size(), tail.size()), tail);
}

TEST(CancelBuilder, CashCancelHasEmptyFieldZeroPrefixAndNForm) {
    std::string req = frameOf({"QDN1", "7100", "T1", "01", "ID", "1000", "a", "b", "c"});
    std::string resp = withLrc(frameOf({"QDNVAN0001", "0000", "87654321", "x", "20240101"}));
    // A 7100 cancel becomes 7609: field 5 is empty, the amount moves to field 6 as "01000", and
    // the first six digits of 87654321 and the answer date follow, then "01", the flag and four
    // empty fields.
    auto c = buildCancel(req, resp, 7100, 'Y', nullptr);
    ASSERT_TRUE(c.has_value());
    std::vector<std::string> f = splitFields(frameBody(*c), FS);
    std::vector<std::string> want = {"QDN1", "7609", "T1", "01", "ID", "", "01000", "a", "b", "c",
                                     "876543", "20240101", "01", "Y", "", "", "", ""};
    EXPECT_EQ(f, want);
}
