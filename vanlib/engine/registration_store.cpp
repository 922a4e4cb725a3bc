/*
 * Keeps registration data in a key store under the current-user root: the company record, the
 * registration key (public key, TID, key length, block cipher), a TID list held as one text of
 * fixed-size entries plus a count, and numbered security-record keys. saveRegistration validates a
 * registration answer, writes its values and merges its TID into the list through readTidList and
 * writeTidList; isTerminalRegistered and deleteTerminal search that list by the TID padded to 15.
 * loadCurrentRecord picks a record by READ_NO, loadRecordForCard by two digits in the clear card
 * data. Most methods catch ConfigNtException, log it and return a failure value.
 */
#include "registration_store.h"

#include "base64.h"
#include "config_error.h"
#include "control_bytes.h"
#include "cp949.h"
#include "day_log.h"
#include "fields.h"

#include <cstdio>

namespace qdn::engine {

using platform::ConfigNtException;
using platform::dayLog;
using platform::RootKey;

namespace {

constexpr RootKey kRoot = RootKey::CurrentUser;

// Record subkeys are numbered modulo 100 in two digits: 7 gives 07, 123 gives 23.
std::string recordKey(long number) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02ld", number % 100);
    return std::string(kRecordsKey) + "\\" + buf;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// One list entry: TID padded to 15, FS, serial padded to 15, FS; readTidList expects the FS bytes
// at offsets 15 and 31.
std::string tidEntryText(std::string_view tid, std::string_view serial) {
    return padField(tid, 15) + FS + padField(serial, 15) + FS;
}

std::optional<CompanyRecord> RegistrationStore::readCompany() const {
    try {
        CompanyRecord r;
        // Any missing value fails the whole read with nullopt instead of a partial record.
        r.name = keys_.GetRegStr(kRoot, kCompanyKey, "COMPANY NAME", 30);
        r.code = keys_.GetRegStr(kRoot, kCompanyKey, "COMPANY CODE", 30);
        r.serialNo = keys_.GetRegStr(kRoot, kCompanyKey, "SERIALNO", 30);
        r.version = keys_.GetRegStr(kRoot, kCompanyKey, "VERSION", 30);
        r.installDate = keys_.GetRegStr(kRoot, kCompanyKey, "INSTALLDATE", 30);
        return r;
    } catch (const ConfigNtException& e) {
        dayLog("DLL->Reg](%d)Company[%s", __LINE__, e.what());
        return std::nullopt;
    }
}

bool RegistrationStore::createRegistrationKeys() {
    try {
        keys_.CreateRegKey(kRoot, kRegistrationKey);
        keys_.SetRegInt(kRoot, kRegistrationKey, "LOG", 1);
        keys_.CreateRegKey(kRoot, kTidListKey);
        return true;
    } catch (const ConfigNtException& e) {
        dayLog("DLL->Reg]Create Reg[%s", e.what());
        return false;
    }
}

std::optional<std::vector<TidEntry>> RegistrationStore::readTidList() const {
    std::uint32_t count = 0;
    std::string list;
    try {
        // An unreadable count means no list at all (nullopt), which isTerminalRegistered treats
        // differently from an empty list.
        count = keys_.GetRegInt(kRoot, kTidListKey, "TID_READNO");
    } catch (const ConfigNtException&) {
        return std::nullopt;  // no list in the store
    }
    std::vector<TidEntry> entries;
    // A zero count gives an empty list without reading the text.
    if (count == 0) return entries;
    try {
        list = keys_.GetRegStr(kRoot, kTidListKey, "VAN_TID", kTidListMaxBytes);
    } catch (const ConfigNtException& e) {
        // A count without a readable list: the list exists but holds nothing usable.
        dayLog("DLL->Reg](%d)LVRegTidCk TID Fail-[%s]", __LINE__, e.what());
        return entries;
    }
    // Bounded by the count and by what the text holds; a damaged entry ends the walk.
    for (size_t i = 0; i < count && (i + 1) * kTidEntrySize <= list.size(); ++i) {
        std::string_view e = std::string_view(list).substr(i * kTidEntrySize, kTidEntrySize);
        if (e[15] != FS || e[31] != FS) break;
        // TID and serial keep their padding, so lookups compare against padField(tid, 15).
        entries.push_back(TidEntry {std::string(e.substr(0, 15)), std::string(e.substr(16, 15))});
    }
    return entries;
}

bool RegistrationStore::writeTidList(const std::vector<TidEntry>& entries, bool recreate) {
    std::string text;
    for (const auto& e : entries) text += tidEntryText(e.tid, e.serial);
    // Recreating deletes the list key's tree first; the text is written before the count, and
    // store exceptions reach the caller.
    if (recreate) {
        keys_.DeleteKeyTree(kRoot, kTidListKey);
        keys_.CreateRegKey(kRoot, kTidListKey);
    }
    keys_.SetRegStr(kRoot, kTidListKey, "VAN_TID", text);
    keys_.SetRegInt(kRoot, kTidListKey, "TID_READNO", static_cast<std::uint32_t>(entries.size()));
    return true;
}

bool RegistrationStore::saveRegistration(const RegistrationValues& v, const std::string& serialNo,
                                         std::string* failure) {
    auto refuse = [&](const char* why) {
        if (failure) *failure = why;
        dayLog("DLL->Reg](%d)Reg SaveResReg Fail-[%s]", __LINE__, why);
        return false;
    };
    // A refused or incomplete answer never replaces a working key and terminal ID.
    if (v.responseCode != "0000") return refuse("response code is not 0000");
    auto key = base64Decode(v.publicKeyB64);
    // Trailing blanks and NUL bytes are trimmed from the TID before its length check and before
    // storing.
    std::string tid = trimRight(v.assignedTid);
    if (v.publicKeyB64.empty() || v.publicKeyB64.size() > 512 || !key || key->empty())
        return refuse("public key missing or not Base64");
    if (v.keyLength.size() != 4 || !allDigits(v.keyLength)) return refuse("key length is not four digits");
    if (v.blockCipher.size() != 5) return refuse("block cipher is not five characters");
    if (tid.empty() || tid.size() > 16) return refuse("assigned terminal ID missing");

    try {
        // Registration values are written before the list, so an exception in the list update
        // returns false with these values already replaced.
        keys_.CreateRegKey(kRoot, kRegistrationKey);
        keys_.SetRegBinary(kRoot, kRegistrationKey, "PUBLIC KEY", *key);
        keys_.SetRegStr(kRoot, kRegistrationKey, "TID", tid);
        keys_.SetRegInt(kRoot, kRegistrationKey, "KEY_LENGTH", static_cast<std::uint32_t>(parseDigits(v.keyLength, 4)));
        keys_.SetRegStr(kRoot, kRegistrationKey, "BLOCK_CIPHER", v.blockCipher);

        auto existing = readTidList();
        // A missing or empty list starts over with this one entry.
        if (!existing || existing->empty()) {
            keys_.CreateRegKey(kRoot, kTidListKey);
            writeTidList({TidEntry {tid, serialNo}}, false);
            return true;
        }
        std::vector<TidEntry> entries = *existing;
        bool found = false;
        // Every entry with this TID gets the new serial; the loop does not stop at the first.
        for (auto& e : entries) {
            if (e.tid == padField(tid, 15)) {
                e.serial = serialNo;
                found = true;
                dayLog("DLL->Reg] Equal TID=[%s],SERIALNO=[%s]", tid.c_str(), serialNo.c_str());
            }
        }
        // At kTidListLimit entries an unknown TID replaces the whole list with itself alone, in a
        // recreated key.
        if (!found && entries.size() >= kTidListLimit) {
            // No one to ask here: the warning goes to the log and the list starts over.
            dayLog("%s", "Van부여 단말ID가 100개 초과하였습니다. (새로 등록 해주세요!)");
            dayLog("Reg->DLL](%d)VTID가 100개 이상!!삭제 후 등록시도![%s]", __LINE__, tid.c_str());
            writeTidList({TidEntry {tid, serialNo}}, true);
            return true;
        }
        if (!found) entries.push_back(TidEntry {tid, serialNo});
        writeTidList(entries, false);
        return true;
    } catch (const ConfigNtException& e) {
        dayLog("DLL->Reg](%d)Reg SaveResReg Fail-[%s]", __LINE__, e.what());
        if (failure) *failure = e.what();
        return false;
    }
}

namespace {

// Reads one record key into `r`; false (logged) when a value is missing or too large.
bool readRecordValues(const platform::KeyStore& keys, long number, SecurityRecord& r) {
    std::string key = recordKey(number);
    try {
        // A missing ERROR_CODE fails the record before the binary values are read.
        r.errorCode = keys.GetRegInt(kRoot, key, "ERROR_CODE");
    } catch (const ConfigNtException&) {
        dayLog("Reg->DLL](%d)(LoadVanReg)LoadFailErrNo=[%d", __LINE__, static_cast<int>(number));
        return false;
    }
    try {
        // Binary values are read with caps of 130 and 513 bytes and kept as Base64, which is what
        // the size check below measures.
        std::string data = keys.GetRegBinary(kRoot, key, "CRYPT_DATA", 130);
        std::string ckey = keys.GetRegBinary(kRoot, key, "CRYPT_KEY", 513);
        r.cryptDataB64 = base64Encode(data);
        r.cryptKeyB64 = base64Encode(ckey);
        r.dateTime = keys.GetRegStr(kRoot, key, "DATE_TIME", 16);
    } catch (const ConfigNtException& e) {
        dayLog("Reg->DLL](%d)(LoadVanReg)[%s", __LINE__, e.what());
        return false;
    }
    // Records larger than the in-memory fields are incomplete (sent without a record).
    if (r.cryptDataB64.size() > 128 || r.cryptKeyB64.size() > 512 || r.cryptDataB64.empty() ||
        r.cryptKeyB64.empty()) {
        dayLog("Reg->DLL](%d)(LoadVanReg)Record size over[%d][%d]", __LINE__, static_cast<int>(r.cryptDataB64.size()),
               static_cast<int>(r.cryptKeyB64.size()));
        return false;
    }
    return true;
}

}  // namespace

SecurityRecord RegistrationStore::loadCurrentRecord() const {
    SecurityRecord r;
    // Every early return skips setting complete, so the caller sees an incomplete record even when
    // some fields were filled.
    long readNo = -1;
    try {
        // READ_NO names the current record and the registration TID goes into it; either read
        // failing leaves the record incomplete.
        readNo = keys_.GetRegInt(kRoot, kRecordsKey, "READ_NO");
        r.tid = keys_.GetRegStr(kRoot, kRegistrationKey, "TID", 16);
    } catch (const ConfigNtException&) {
        dayLog("Reg->DLL](%d)LVanReg Fail RdNo=[%d", __LINE__, static_cast<int>(readNo));
        return r;
    }
    try {
        r.cardNo = keys_.GetRegStr(kRoot, recordKey(readNo), "CARD_NO", 20);
    } catch (const ConfigNtException&) {
        dayLog("Reg->DLL](%d)(LoadVanReg)LoadFailReadNo[%d],CardNo=[%s", __LINE__, static_cast<int>(readNo), "");
        return r;
    }
    if (!readRecordValues(keys_, readNo, r)) return r;
    r.complete = true;
    dayLog("DLL->Reg](%d)LoadVanReg[%s", __LINE__, r.dateTime.c_str());
    return r;
}

SecurityRecord RegistrationStore::loadRecordForCard(std::string_view cardData) const {
    SecurityRecord r;
    size_t end = cardData.find_first_of(" =");
    if (end == std::string_view::npos || end == 0) return r;
    std::string_view number = cardData.substr(0, end);
    // The record number is the two characters starting three past the separator: for a 16-digit
    // number and '=', end is 16 and characters 19 and 20 are read; past the end the text is empty,
    // and a negative result stops the lookup.
    long readNo = parseDigits(cardData.substr(end + 3 <= cardData.size() ? end + 3 : cardData.size()), 2);
    if (readNo < 0) return r;
    try {
        r.tid = keys_.GetRegStr(kRoot, kRegistrationKey, "TID", 16);
        r.cardNo = keys_.GetRegStr(kRoot, recordKey(readNo), "CARD_NO", 20);
    } catch (const ConfigNtException&) {
        dayLog("Reg->DLL](%d)ReadNo)LoadFailReadNo[%d],CardNo=[%.6s", __LINE__, static_cast<int>(readNo),
               std::string(number).c_str());
        return r;
    }
    // The stored CARD_NO must begin with the card's number; on mismatch cardNo is cleared and the
    // record stays incomplete, so buildSecured falls back to the current record.
    if (r.cardNo.compare(0, number.size(), number) != 0 || r.cardNo.size() < number.size()) {
        dayLog("Reg->DLL](%d)ReadNo)LdFailCd[%.6s]!=CdNo=[%.6s", __LINE__, std::string(number).c_str(), r.cardNo.c_str());
        r.cardNo.clear();
        return r;
    }
    if (!readRecordValues(keys_, readNo, r)) return r;
    r.complete = true;
    dayLog("DLL->Reg](%d)LoadVanRegReadNo)[%s", __LINE__, r.dateTime.c_str());
    return r;
}

bool RegistrationStore::isTerminalRegistered(std::string_view tid) const {
    auto list = readTidList();
    // Without a readable count, the existence of the registration key decides.
    if (!list) return keys_.keyExists(kRoot, kRegistrationKey);
    std::string want = padField(tid, 15);
    for (const auto& e : *list)
        if (e.tid == want) return true;
    return false;
}

int RegistrationStore::deleteTerminal(std::string_view bizNo, std::string_view tid, std::string& message) {
    std::string biz(bizNo), id(tid);
    dayLog("APP->DLL](%d)Reqest BizNo=[%s],Tid=[%s", __LINE__, biz.c_str(), id.c_str());
    auto utf8 = [](const char* fmt, auto... args) {
        std::string f = platform::toCp949(fmt);
        return platform::formatText(f.c_str(), args...);
    };
    auto list = readTidList();
    // Returns 0 with a CP949 message for no list, no such TID or a failed write, and 1 after
    // removal; bizNo is only logged and quoted, never searched.
    if (!list || list->empty()) {
        message = utf8("저장된 Van부여ID[%s]가 없으십니다.", id.c_str());
        dayLog("DLL->App](%d)[%.*s]", __LINE__, static_cast<int>(message.size()), message.c_str());
        return 0;
    }
    std::string want = padField(tid, 15);
    size_t index = list->size();
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].tid == want) {
            index = i;
            break;
        }
    if (index == list->size()) {
        message = utf8("저장된 TID[%s]가 없음!", id.c_str());
        dayLog("DLL->App] [%.*s]", static_cast<int>(message.size()), message.c_str());
        return 0;
    }
    dayLog("DLL->Reg](%d)Eq TID=[%s", __LINE__, id.c_str());
    // Only the first matching entry is removed.
    list->erase(list->begin() + static_cast<long>(index));
    try {
        std::string text;
        for (const auto& e : *list) text += tidEntryText(e.tid, e.serial);
        // The text is written before the count; if only the count write fails, the stored count
        // exceeds the entries, and readTidList still stops at the end of the text.
        keys_.SetRegStr(kRoot, kTidListKey, "VAN_TID", text);
    } catch (const ConfigNtException& e) {
        dayLog("DLL->Reg](%d)BIZDel TID Save[%s]", __LINE__, e.what());
        message = utf8("저장된 TID[%s] 삭제 실패!", id.c_str());
        return 0;
    }
    try {
        keys_.SetRegInt(kRoot, kTidListKey, "TID_READNO", static_cast<std::uint32_t>(list->size()));
    } catch (const ConfigNtException& e) {
        // The list text is already shorter: report the failed count write, never success.
        dayLog("DLL->Reg](%d)BIZDel TID Save[%s]", __LINE__, e.what());
        message = utf8("저장된 TID[%s] 삭제 실패!", id.c_str());
        return 0;
    }
    message = utf8("저장된 BizNo=[%s],TID[%s]정상 삭제 완료!", biz.c_str(), id.c_str());
    dayLog("DLL->APP](%d)[%.*s]", __LINE__, static_cast<int>(message.size()), message.c_str());
    return 1;
}

}  // namespace qdn::engine
