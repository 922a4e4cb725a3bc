/*
 * Tests RegistrationStore against a real key store in a temporary folder. The areas covered are
 * saving registration answers, the terminal-ID list (its entries, count, reset at 100 and
 * deletion), terminal checks, the company record and loading of the current security record. Each
 * test starts from an empty store built by the StoreTest fixture. Results are checked by reading
 * the raw values back through KeyStore rather than through the store.
 */
#include "control_bytes.h"
#include "cp949.h"
#include "registration_store.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qdn;
using namespace qdn::engine;
using platform::RootKey;

// Members are initialised in declaration order: env exists before keys, and keys exists before
// store, which is built from keys.
class StoreTest : public ::testing::Test {
protected:
    test::TempEnv env;
    platform::KeyStore keys = env.keys();
    RegistrationStore store {keys};

    // An approved answer: result code 0000, a base64 public key (stored decoded, as the first test
    // checks), key length 1024, cipher name SEED1 and the given terminal ID.
    static RegistrationValues approved(const std::string& tid) { return {"0000", "QUJDRA==", "1024", "SEED1", tid}; }
    // Returns the whole list as one string of fixed-length entry texts, concatenated in order.
    std::string list() const { return keys.GetRegStr(RootKey::CurrentUser, kTidListKey, "VAN_TID", 100000); }
    // TID_READNO holds the number of entries in the list.
    uint32_t count() const { return keys.GetRegInt(RootKey::CurrentUser, kTidListKey, "TID_READNO"); }
};

TEST_F(StoreTest, FirstRegistrationCreatesOneEntry) {
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000001"), "SN1", nullptr));
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(list(), tidEntryText("QDN0000001", "SN1"));
    // One entry is 32 bytes long.
    EXPECT_EQ(list().size(), 32u);
    // The public key is stored as decoded binary, and the key length as an integer.
    EXPECT_EQ(keys.GetRegBinary(RootKey::CurrentUser, kRegistrationKey, "PUBLIC KEY", 600), "ABCD");
    EXPECT_EQ(keys.GetRegStr(RootKey::CurrentUser, kRegistrationKey, "TID", 16), "QDN0000001");
    EXPECT_EQ(keys.GetRegInt(RootKey::CurrentUser, kRegistrationKey, "KEY_LENGTH"), 1024u);
}

TEST_F(StoreTest, SameTerminalAgainReplacesTheSerialNumber) {
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000001"), "SN1", nullptr));
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000002"), "SN1", nullptr));
    // Saving a TID already in the list keeps its position and replaces its serial number, so the
    // list ends with 2 entries, not 3.
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000001"), "SN9", nullptr));
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(list(), tidEntryText("QDN0000001", "SN9") + tidEntryText("QDN0000002", "SN1"));
}

TEST_F(StoreTest, RefusedOrInvalidAnswerNeverOverwritesAWorkingKey) {
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000001"), "SN1", nullptr));
    struct Case {
        RegistrationValues v;
        const char* what;
    };
    // Each case breaks one field of an otherwise approved answer. Every case must fail with a
    // reason and leave both the registration key and the list as they were.
    const Case cases[] = {
        {{"8001", "QUJDRA==", "1024", "SEED1", "QDN0000002"}, "refused"},
        {{"0000", "", "1024", "SEED1", "QDN0000002"}, "no key"},
        {{"0000", "not base64!", "1024", "SEED1", "QDN0000002"}, "bad key"},
        {{"0000", "QUJDRA==", "10x4", "SEED1", "QDN0000002"}, "bad key length"},
        {{"0000", "QUJDRA==", "1024", "SEED", "QDN0000002"}, "bad cipher name"},
        {{"0000", "QUJDRA==", "1024", "SEED1", "   "}, "no terminal ID"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(store.saveRegistration(c.v, "SN2", &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(keys.GetRegStr(RootKey::CurrentUser, kRegistrationKey, "TID", 16), "QDN0000001") << c.what;
        EXPECT_EQ(count(), 1u) << c.what;
    }
}

TEST_F(StoreTest, HundredEntriesResetTheList) {
    for (int i = 0; i < 100; ++i) {
        char tid[16];
        // QDN plus seven digits gives ten-character TIDs such as QDN0000042.
        std::snprintf(tid, sizeof tid, "QDN%07d", i);
        ASSERT_TRUE(store.saveRegistration(approved(tid), "SN1", nullptr));
    }
    EXPECT_EQ(count(), 100u);
    // After 100 entries, a new TID does not become the 101st: the list is cleared and restarts
    // with that entry alone.
    ASSERT_TRUE(store.saveRegistration(approved("QDNNEW0001"), "SN1", nullptr));
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(list(), tidEntryText("QDNNEW0001", "SN1"));
}

TEST_F(StoreTest, DeleteTheMiddleOfThreeKeepsOrder) {
    for (const char* t : {"QDN0000001", "QDN0000002", "QDN0000003"})
        ASSERT_TRUE(store.saveRegistration(approved(t), "SN1", nullptr));
    std::string msg;
    // A return of 1 means the entry was removed. The remaining entries close the gap in their
    // original order, and the CP949 message reports success.
    EXPECT_EQ(store.deleteTerminal("1234567890", "QDN0000002", msg), 1);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(list(), tidEntryText("QDN0000001", "SN1") + tidEntryText("QDN0000003", "SN1"));
    EXPECT_NE(platform::fromCp949(msg).find("정상 삭제 완료!"), std::string::npos);
}

TEST_F(StoreTest, DeleteUnknownOrWithoutList) {
    std::string msg;
    // With no list at all, the message names the Van-assigned ID.
    EXPECT_EQ(store.deleteTerminal("1", "QDN0000009", msg), 0);
    EXPECT_EQ(platform::fromCp949(msg), "저장된 Van부여ID[QDN0000009]가 없으십니다.");
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000001"), "SN1", nullptr));
    // With a list that lacks the TID, the message differs, and the count stays unchanged.
    EXPECT_EQ(store.deleteTerminal("1", "QDN0000009", msg), 0);
    EXPECT_EQ(platform::fromCp949(msg), "저장된 TID[QDN0000009]가 없음!");
    EXPECT_EQ(count(), 1u);
}

TEST_F(StoreTest, FailedWriteReportsFailureNotSuccess) {
    for (const char* t : {"QDN0000001", "QDN0000002"}) ASSERT_TRUE(store.saveRegistration(approved(t), "SN1", nullptr));
    // The value file cannot be replaced: its temporary name is taken by a folder.
    std::string folder = env.keyStoreDir() + "/HKEY_CURRENT_USER/SOFTWARE/VAN_QDN_SN";
    // A folder takes the temporary name (ending in this process id) that the key store writes
    // before replacing .values, so that write fails.
    std::string blocker = folder + "/.values.tmp." + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    std::string msg;
    // deleteTerminal must then return 0, give no success text and leave the count at 2.
    EXPECT_EQ(store.deleteTerminal("1", "QDN0000001", msg), 0);
    EXPECT_EQ(platform::fromCp949(msg).find("정상"), std::string::npos);
    EXPECT_EQ(count(), 2u);
    ::rmdir(blocker.c_str());
}

TEST_F(StoreTest, TerminalCheckUsesTheListWhenThereIsOne) {
    // No list: an existing registration key is enough.
    EXPECT_FALSE(store.isTerminalRegistered("QDN0000001"));
    keys.CreateRegKey(RootKey::CurrentUser, kRegistrationKey);
    // With no list, any TID passes once the registration key exists. After a list is saved, only
    // listed TIDs pass.
    EXPECT_TRUE(store.isTerminalRegistered("ANYTHING"));
    // With a list: only its entries.
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000001"), "SN1", nullptr));
    EXPECT_TRUE(store.isTerminalRegistered("QDN0000001"));
    EXPECT_FALSE(store.isTerminalRegistered("ANYTHING"));
}

TEST_F(StoreTest, CountIsBoundedByTheStoredList) {
    ASSERT_TRUE(store.saveRegistration(approved("QDN0000001"), "SN1", nullptr));
    // The count is set far above the stored entries. readTidList walks only the entries the list
    // text actually holds, so it returns 1.
    keys.SetRegInt(RootKey::CurrentUser, kTidListKey, "TID_READNO", 4000000000u);
    auto l = store.readTidList();
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->size(), 1u);
    // A damaged entry ends the walk.
    keys.SetRegStr(RootKey::CurrentUser, kTidListKey, "VAN_TID", tidEntryText("QDN0000001", "S") + "garbage-without-separators!!!!!!");
    EXPECT_EQ(store.readTidList()->size(), 1u);
}

TEST_F(StoreTest, CompanyRecordNeedsAllFiveValues) {
    EXPECT_FALSE(store.readCompany().has_value());
    test::writeCompany(keys);
    ASSERT_TRUE(store.readCompany().has_value());
    EXPECT_EQ(store.readCompany()->serialNo, "SN00000001");
    // With VERSION rewritten as an integer, the five values no longer all read as strings, so
    // readCompany gives nothing.
    keys.SetRegInt(RootKey::CurrentUser, kCompanyKey, "VERSION", 3);  // wrong type
    EXPECT_FALSE(store.readCompany().has_value());
}

TEST_F(StoreTest, RecordsLargerThanTheFieldsAreIncomplete) {
    std::string data = kRecordsKey;
    // The record sits under the records key in subkey 03, matching READ_NO 3 set below.
    std::string rec = data + "\\03";
    keys.CreateRegKey(RootKey::CurrentUser, kRegistrationKey);
    keys.SetRegStr(RootKey::CurrentUser, kRegistrationKey, "TID", "QDN0000001");
    keys.CreateRegKey(RootKey::CurrentUser, rec);
    keys.SetRegInt(RootKey::CurrentUser, data, "READ_NO", 3);
    keys.SetRegStr(RootKey::CurrentUser, rec, "CARD_NO", "4111111111111111");
    keys.SetRegInt(RootKey::CurrentUser, rec, "ERROR_CODE", 0);
    keys.SetRegStr(RootKey::CurrentUser, rec, "DATE_TIME", "2024010112000000");
    keys.SetRegBinary(RootKey::CurrentUser, rec, "CRYPT_KEY", std::string(384, 'k'));
    struct Case {
        size_t dataBytes;
        bool complete;
    };
    // A 96-byte CRYPT_DATA fits and comes back as 128 base64 characters (96 / 3 * 4). Values of 97
    // or 130 bytes exceed the field and mark the record incomplete.
    for (Case c : {Case {96, true}, Case {97, false}, Case {130, false}}) {
        keys.SetRegBinary(RootKey::CurrentUser, rec, "CRYPT_DATA", std::string(c.dataBytes, 'd'));
        SecurityRecord r = store.loadCurrentRecord();
        EXPECT_EQ(r.complete, c.complete) << c.dataBytes;
        if (r.complete) {
            EXPECT_EQ(r.cryptDataB64.size(), 128u);
            // 384 key bytes give 512 base64 characters.
            EXPECT_EQ(r.cryptKeyB64.size(), 512u);
        }
    }
    keys.SetRegBinary(RootKey::CurrentUser, rec, "CRYPT_DATA", std::string(10, 'd'));
    // A short data value is accepted, but a 385-byte key exceeds its 384-byte limit, so the record
    // is incomplete.
    keys.SetRegBinary(RootKey::CurrentUser, rec, "CRYPT_KEY", std::string(385, 'k'));
    EXPECT_FALSE(store.loadCurrentRecord().complete);
}
