// Requests on their way to the host: the request cut, the secured rebuild with
// the card-security record, the security trailer, the "PXPT" rewrite, the
// registration request, and reading the answer (response code, registration
// answer).
#pragma once

#include "code_tables.h"
#include "registration_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace qdn::engine {

struct CutResult {
    std::string text;
    bool ok = false;
};
// Keeps the request up to its n-th FS and adds "N", ETX (n from the code table); whole
// requests stay as they are. Fails for codes that are never rebuilt and for requests
// without the n-th FS.
CutResult cutRequest(std::string_view request, int code);

// Trailer with flag 'Y' (record attached) or 'N'.
std::string securityTrailer(char flag, const SecurityRecord* record);

struct BuildResult {
    int status = 0;       // 0 built (request may be empty: send the cut text), -1 card check, -2 terminal ID
    std::string request;  // without LRC
    char flag = 0;        // 'Y' or 'N' when a trailer was added
    std::string tid;      // the request's terminal ID (for the refusal text)
    SecurityRecord record;  // the record attached (flag 'Y')
};
// Rebuilds `base` (the cut request) with the family's builder.
BuildResult buildSecured(BuilderFamily family, std::string_view base, const RegistrationStore& store,
                         const CompanyRecord& company, const std::string& cardKey);

// "PXPT" requests: keeps the message up to its first field that is exactly "N" and
// puts FS, "N", ETX in its place; nullopt when there is no such field.
std::optional<std::string> rewriteAtFlag(std::string_view request);

// The registration request (9900/9904) from the POS request and the company record.
std::string buildRegistrationRequest(std::string_view request, const CompanyRecord& company);

// The four-character response code of a response (nullopt when the frame is too short).
std::optional<std::string> responseCodeOf(std::string_view response, int code);

struct RegistrationAnswer {
    std::string toCaller;       // the frame the caller receives (with LRC)
    RegistrationValues values;  // what the store may keep
    bool approved = false;      // "0000", company complete, key field not a text
};
// Field positions of the registration answer (after STX, split at FS).
inline constexpr size_t kRegPublicKeyField = 14;
RegistrationAnswer decodeRegistrationAnswer(std::string_view answer, bool companyComplete);

}  // namespace qdn::engine
