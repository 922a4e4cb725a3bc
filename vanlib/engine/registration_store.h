// The terminal registration store: the shop's company record, the terminal's
// security registration with its working key, the list of terminal IDs the VAN
// host assigned, and the per-card security records of the card-security
// program. Everything lives in the key store under HKEY_CURRENT_USER.
#pragma once

#include "key_store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdn::engine {

inline constexpr const char* kCompanyKey = "SOFTWARE\\VAN_POS_SECURITY\\COMPANY";
inline constexpr const char* kRegistrationKey = "SOFTWARE\\VAN_POS_SECURITY\\1900";
inline constexpr const char* kRecordsKey = "SOFTWARE\\VAN_POS_SECURITY\\1900\\DATA";
inline constexpr const char* kTidListKey = "SOFTWARE\\VAN_QDN_SN";
inline constexpr size_t kTidEntrySize = 32;     // "%-15.15s" FS "%-15.15s" FS
inline constexpr size_t kTidListLimit = 100;    // more entries reset the list
inline constexpr size_t kTidListMaxBytes = 4096;

struct CompanyRecord {
    std::string name, code, serialNo, version, installDate;
};

struct SecurityRecord {
    std::string tid;           // from ...\1900 TID
    std::string cardNo;        // CARD_NO
    std::uint32_t errorCode = 0;
    std::string cryptDataB64;  // at most 128 characters
    std::string cryptKeyB64;   // at most 512 characters
    std::string dateTime;      // 16 characters
    bool complete = false;
};

struct TidEntry {
    std::string tid;     // 15 characters as stored
    std::string serial;  // 15 characters as stored
};

// The values of a registration answer the store keeps.
struct RegistrationValues {
    std::string responseCode;  // "0000" when approved
    std::string publicKeyB64;  // 512 characters of Base64
    std::string keyLength;     // four digits
    std::string blockCipher;   // five characters
    std::string assignedTid;   // 16 characters
};

class RegistrationStore {
public:
    explicit RegistrationStore(platform::KeyStore& keys) : keys_(keys) {}

    // Complete only when all five values read.
    std::optional<CompanyRecord> readCompany() const;
    // Creates ...\1900 with LOG = 1 and SOFTWARE\VAN_QDN_SN.
    bool createRegistrationKeys();
    // Stores the answer's values and updates the terminal-ID list. Nothing is written unless
    // the response code is "0000" and every value is present and valid. False with a text in
    // `failure` when refused or when a write failed.
    bool saveRegistration(const RegistrationValues& values, const std::string& serialNo, std::string* failure);

    SecurityRecord loadCurrentRecord() const;
    SecurityRecord loadRecordForCard(std::string_view cardData) const;

    // With a terminal-ID list in the store the ID must be in it; without one, an existing
    // ...\1900 key counts as registered.
    bool isTerminalRegistered(std::string_view tid) const;

    // The list as stored, bounded by both TID_READNO and the stored text; nullopt when absent.
    std::optional<std::vector<TidEntry>> readTidList() const;

    // Removes a terminal ID; 1 when removed and every write succeeded, else 0 (text in message, UTF-8
    // template with caller bytes).
    int deleteTerminal(std::string_view bizNo, std::string_view tid, std::string& message);

private:
    bool writeTidList(const std::vector<TidEntry>& entries, bool recreate);
    platform::KeyStore& keys_;
};

std::string tidEntryText(std::string_view tid, std::string_view serial);

}  // namespace qdn::engine
