/*
 * Turns POS requests into frames for the host and reads the host's answers. Most functions strip
 * STX and a trailing ETX, split the body at FS and reassemble a new STX…ETX frame with joinFields,
 * which puts FS between fields but none before or after. buildSecured expects cutRequest's output:
 * it checks the terminal ID in the registration store and, for entry mode "20", swaps the card
 * field for the stored card number and appends the record through securityTrailer.
 */
#include "message_builder.h"

#include "card_cipher.h"
#include "control_bytes.h"
#include "cp949.h"
#include "day_log.h"
#include "fields.h"
#include "frame.h"

namespace qdn::engine {

using platform::dayLog;

namespace {

// Where each builder family finds terminal ID, entry mode and card field (fields after STX).
struct FamilyLayout {
    BuilderFamily family;
    size_t tidField;
    size_t entryField;
    size_t cardField;
};

// Indexes count fields after STX; Credit112x has one extra leading field, so each index is one
// higher. Registration has no entry, so layoutOf returns nullptr for it.
constexpr FamilyLayout kLayouts[] = {
    {BuilderFamily::Credit, 2, 3, 4},     {BuilderFamily::Credit112x, 3, 4, 5}, {BuilderFamily::Cash, 2, 3, 4},
    {BuilderFamily::CashSecond, 2, 3, 4}, {BuilderFamily::Point, 2, 3, 4},
};

const FamilyLayout* layoutOf(BuilderFamily f) {
    for (const auto& l : kLayouts)
        if (l.family == f) return &l;
    return nullptr;
}

std::string joinFields(const std::vector<std::string>& fields, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < fields.size(); ++i) {
        if (i != from) out += FS;
        out += fields[i];
    }
    return out;
}

// Looks only before the first '=' (the whole text when there is none); either marker means no
// record is attached.
bool hasNoRecordMarker(std::string_view card) {
    std::string_view number = card.substr(0, card.find('='));
    return number.find("SIIN") != std::string_view::npos || number.find("OEEJ") != std::string_view::npos;
}

}  // namespace

CutResult cutRequest(std::string_view request, int code) {
    int n = cutFieldCount(code);
    if (n == kNotSecured) return {};
    // Both outcomes count as usable only when longer than 9 bytes; kNotSecured gives an empty text
    // with ok false.
    if (n == kWholeRequest) return {std::string(request), request.size() > 9};
    size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = request.find(FS, pos);
        if (pos == std::string_view::npos) return {};
        ++pos;
    }
    // The n-th FS is kept: with n = 3, STX A FS B FS C FS D ETX becomes STX A FS B FS C FS N ETX.
    std::string text(request.substr(0, pos));
    text += 'N';
    text += ETX;
    return {text, text.size() > 9};
}

std::string securityTrailer(char flag, const SecurityRecord* record) {
    std::string t;
    if (flag == 'Y' && record) {
        t += FS; t += 'Y';
        t += FS; t += padField(record->tid, 16);
        t += FS; t += record->cryptKeyB64.substr(0, 512);
        t += FS; t += record->cryptDataB64.substr(0, 128);
        t += FS; t += padField(record->dateTime, 16);
        t += FS; t += 'N';
        t += ETX;
        return t;
    }
    // The 'N' trailer has the same six fields as the 'Y' one (flag, four empty fields, final N),
    // so the field count after the card does not depend on the flag.
    t += FS; t += 'N';
    for (int i = 0; i < 5; ++i) t += FS;
    t += 'N';
    t += ETX;
    return t;
}

BuildResult buildSecured(BuilderFamily family, std::string_view base, const RegistrationStore& store,
                         const CompanyRecord& company, const std::string& cardKey) {
    BuildResult r;
    if (family == BuilderFamily::Registration) {
        r.request = buildRegistrationRequest(base, company);
        return r;
    }
    const FamilyLayout* layout = layoutOf(family);
    // These returns leave status 0 with an empty request, which the header defines as "send the
    // cut text".
    if (!layout || base.empty() || base[0] != STX) return r;
    std::string_view body = base.substr(1);
    if (!body.empty() && body.back() == ETX) body.remove_suffix(1);
    std::vector<std::string> fields = splitFields(body, FS);
    if (fields.size() <= layout->cardField) return r;  // too short to rebuild: the cut text goes out

    const std::string& tid = fields[layout->tidField];
    r.tid = tid;
    if (!store.isTerminalRegistered(tid)) {
        dayLog("Reg->DLL](%d)LVRegTidCk Fail:Tid-[%s", __LINE__, tid.c_str());
        r.status = -2;
        return r;
    }
    std::string card = fields[layout->cardField].substr(0, 40);
    const std::string& entry = fields[layout->entryField];
    SecurityRecord record;
    bool attached = false;
    if (entry == "20" && !hasNoRecordMarker(card)) {
        std::string clear = trackCipher(CipherMode::Decrypt, card, cardKey);
        // The clear number ends at the first blank or '='; the record chosen by digits in the
        // clear data is tried first, then the current record.
        std::string number = clear.substr(0, clear.find_first_of(" ="));
        record = store.loadRecordForCard(clear);
        if (!record.complete) record = store.loadCurrentRecord();
        // Both numbers must match and be at least 10 characters, otherwise status -1 with no
        // request.
        if (!record.complete || number != record.cardNo || number.size() < 10 || record.cardNo.size() < 10) {
            dayLog("Reg->DLL](%d)CdDes!=CdNo,Type-[%s]", __LINE__, fields[1].c_str());
            r.status = -1;
            return r;
        }
        attached = true;
    }

    // The rest after the card field, without its final "N" (a last field "N") and ETX.
    std::string rest;
    for (size_t i = layout->cardField + 1; i < fields.size(); ++i) {
        rest += FS;
        rest += fields[i];
    }
    // Only the 'N' is removed and its FS stays, so the trailer's leading FS follows it: FS 1000 FS
    // N becomes FS 1000 FS, then FS Y…
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, std::string {FS, 'N'}) == 0) rest.pop_back();

    std::string out(1, STX);
    out += joinFields(fields, 0, layout->cardField);
    out += FS;
    out += attached ? record.cardNo : card;
    out += rest;
    out += securityTrailer(attached ? 'Y' : 'N', attached ? &record : nullptr);
    r.request = out;
    r.flag = attached ? 'Y' : 'N';
    if (attached) r.record = record;
    return r;
}

std::optional<std::string> rewriteAtFlag(std::string_view request) {
    if (request.empty() || request[0] != STX) return std::nullopt;
    std::string_view body = request.substr(1);
    if (!body.empty() && body.back() == ETX) body.remove_suffix(1);
    std::vector<std::string> fields = splitFields(body, FS);
    // The search starts at index 1, so a first field "N" is never taken; later fields are dropped:
    // A,B,N,C becomes STX A FS B FS FS N ETX.
    for (size_t i = 1; i < fields.size(); ++i) {
        if (fields[i] != "N") continue;
        std::string out(1, STX);
        out += joinFields(fields, 0, i);
        out += FS;  // the FS in front of the "N" is kept
        out += FS;
        out += 'N';
        out += ETX;
        return out;
    }
    return std::nullopt;
}

std::string buildRegistrationRequest(std::string_view request, const CompanyRecord& company) {
    if (request.empty() || request[0] != STX) return {};
    std::string_view body = request.substr(1);
    if (!body.empty() && body.back() == ETX) body.remove_suffix(1);
    std::vector<std::string> f = splitFields(body, FS);
    // Needs six fields and drops any more; field 1 is cut to four characters, the others padded to
    // fixed widths, and the four company values follow unpadded.
    if (f.size() < 6) return {};
    std::string out(1, STX);
    out += padField(f[0], 4);
    out += FS; out += f[1].substr(0, 4);
    out += FS; out += padField(f[2], 15);
    out += FS; out += padField(f[3], 4);
    out += FS; out += padField(f[4], 15);
    out += FS; out += padField(f[5], 15);
    out += FS; out += company.code;
    out += FS; out += company.serialNo;
    out += FS; out += company.version;
    out += FS; out += company.installDate;
    out += ETX;
    return out;
}

std::optional<std::string> responseCodeOf(std::string_view response, int code) {
    size_t offset = responseCodeOffset(code);
    if (response.size() < offset + 4) return std::nullopt;
    return std::string(response.substr(offset, 4));
}

RegistrationAnswer decodeRegistrationAnswer(std::string_view answer, bool companyComplete) {
    RegistrationAnswer a;
    std::string_view body = frameBody(answer);
    std::vector<std::string> f = splitFields(body, FS, 23);
    auto field = [&](size_t i) -> std::string { return i < f.size() ? f[i] : std::string(); };
    a.values.responseCode = field(1).substr(0, 4);
    std::string keyField = field(kRegPublicKeyField);
    static const std::string okText = platform::toCp949("정상");
    // A key field starting with this fixed CP949 text carries a message instead of a key and is
    // never approved.
    bool keyIsText = keyField.compare(0, okText.size(), okText) == 0;
    std::string out(1, STX);
    // Approval also needs index 18 (kRegPublicKeyField + 4) to exist; index 17 is not read. The
    // caller's frame then holds fields 0–13 and the assigned TID where the key was.
    if (companyComplete && a.values.responseCode == "0000" && !keyIsText && f.size() > kRegPublicKeyField + 4) {
        a.values.publicKeyB64 = keyField.substr(0, 512);
        a.values.keyLength = field(kRegPublicKeyField + 1).substr(0, 4);
        a.values.blockCipher = field(kRegPublicKeyField + 2).substr(0, 5);
        a.values.assignedTid = field(kRegPublicKeyField + 4).substr(0, 16);
        a.approved = true;
        out += joinFields(f, 0, kRegPublicKeyField);
        out += FS;
        out += a.values.assignedTid;
    } else {
        // Refused: the caller gets fields 0 through 15 as far as they exist, key and key length
        // included.
        out += joinFields(f, 0, kRegPublicKeyField + 1 < f.size() ? kRegPublicKeyField + 1 : f.size());
        if (f.size() > kRegPublicKeyField + 1) {
            out += FS;
            out += f[kRegPublicKeyField + 1];
        }
    }
    out += ETX;
    a.toCaller = withLrc(out);
    return a;
}

}  // namespace qdn::engine
