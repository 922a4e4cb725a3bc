/*
 * Builds the network-cancel message for an approved transaction from a static table keyed by
 * transaction code. Each row lists the codes it serves, its cancel code, the field limits passed
 * to splitFields for the response and request bodies, an optional approval check, and an ordered
 * list of items. Each item pulls a request field range, a response field, a literal, an empty
 * field or raw response bytes. buildCancel splits both frames, checks the approval, emits the
 * items as FS-separated fields after STX, and appends one of three trailers before withLrc
 * finishes the message. Codes without a row, and responses that fail the check, give nullopt.
 */
#include "cancel_builder.h"

#include "control_bytes.h"
#include "fields.h"
#include "frame.h"

#include <initializer_list>
#include <vector>

namespace qdn::engine {
namespace {

// Req copies request fields, Resp copies a response field, Lit writes text, Empty writes an empty
// field, ZeroReq writes a request field with "0" in front, and RespBytes copies bytes straight
// from the raw response.
enum class Src { Req, Resp, Lit, Empty, ZeroReq, RespBytes };
struct Item {
    Src src;
    int from = 0;
    int to = 0;        // last field (inclusive) for Req; character count for Resp/RespBytes (0 = all)
    const char* text = nullptr;
};
// Standard appends the security block or the N form depending on flag and record, NForm always
// appends the N form, and Fixed appends only ETX.
enum class Trailer { Standard, NForm, Fixed };

Item req(int from, int to) { return {Src::Req, from, to, nullptr}; }
Item req(int one) { return {Src::Req, one, one, nullptr}; }
Item resp(int field, int chars = 0) { return {Src::Resp, field, chars, nullptr}; }
Item lit(const char* t) { return {Src::Lit, 0, 0, t}; }
// Its null text tells buildCancel to write the row's cancelCode at this spot.
Item code() { return {Src::Lit, 0, 0, nullptr}; }  // the row's cancel code
Item empty() { return {Src::Empty}; }
Item zeroReq(int f) { return {Src::ZeroReq, f, f, nullptr}; }
Item respBytes(int offset, int count) { return {Src::RespBytes, offset, count, nullptr}; }

struct CancelRow {
    std::initializer_list<int> codes;
    const char* cancelCode;
    size_t respSplit;
    // Only the first four characters are compared, so a field such as "0000XY" still passes.
    int checkedField;  // response field that must read "0000"; -1: no field check
    size_t reqSplit;   // 0: no limit
    std::vector<Item> items;
    Trailer trailer;
};

const std::vector<CancelRow>& cancelTable() {
    // A function-local static, built once on first use. For example, the 1100 row yields request
    // field 0, "1109", request fields 2 to 9, the first 6 characters of response field 6, and
    // response field 8, which makes 12 fields.
    static const std::vector<CancelRow> rows = {
        {{600}, "0609", 11, 1, 0, {req(0), code(), req(2, 9), resp(6, 6), resp(8)}, Trailer::Standard},
        {{1100, 1103, 1104, 1106, 1113, 1200, 1205}, "1109", 10, 1, 0,
         {req(0), code(), req(2, 9), resp(6, 6), resp(8)}, Trailer::Standard},
        {{1105, 1115}, "1109", 10, 1, 0, {req(0), code(), req(2, 4), req(6, 10), resp(6, 6), resp(8)}, Trailer::Standard},
        {{1120, 1121, 1122}, "1109", 12, 2, 0, {req(0), code(), req(3, 10), resp(7, 6), resp(9)}, Trailer::Standard},
        {{1125}, "1109", 11, 2, 0, {req(0), code(), req(3, 5), req(7, 11), resp(7, 6), resp(9)}, Trailer::Standard},
        {{1700, 1704}, "1109", 19, 1, 0, {req(0), code(), req(2, 9), resp(6, 6), resp(8)}, Trailer::Standard},
        {{1900, 1904}, "1909", 19, 1, 0, {req(0), code(), req(2, 9), resp(6, 6), resp(8)}, Trailer::Standard},
        {{2203}, "2209", 5, -1, 0, {req(0), code(), req(2), resp(1), lit("CF"), lit("0235"), lit("                    ")},
         Trailer::Fixed},
        {{5100}, "5109", 11, 1, 0, {req(0), code(), req(2, 6), req(8, 10), resp(7, 6), resp(9)}, Trailer::Standard},
        {{5200}, "5209", 11, 1, 0, {req(0), code(), req(2, 6), req(8, 10), resp(7, 6), resp(9)}, Trailer::Standard},
        {{5400}, "5409", 11, 1, 0, {req(0), code(), req(2, 9), resp(7, 6), resp(9)}, Trailer::Standard},
        {{7100, 7600}, "7609", 6, 1, 0,
         {req(0), code(), req(2, 4), empty(), zeroReq(5), req(6, 8), resp(2, 6), resp(4), lit("01")}, Trailer::NForm},
        {{7107, 7607}, "7619", 6, 1, 0,
         {req(0), code(), req(2, 4), empty(), zeroReq(5), req(6, 8), resp(2, 6), resp(4), lit("01")}, Trailer::NForm},
        {{7400, 7700}, "7609", 6, 1, 16,
         {req(0), code(), req(2, 4), empty(), zeroReq(5), req(6, 8), resp(2, 6), resp(4), lit("01")}, Trailer::NForm},
        {{7407, 7707}, "7619", 6, 1, 16,
         {req(0), code(), req(2, 4), empty(), zeroReq(5), req(6, 8), resp(2, 6), resp(4), lit("01")}, Trailer::NForm},
        {{7601}, "7609", 7, -1, 13,
         {req(0), code(), req(2, 4), empty(), zeroReq(5), req(6, 8), resp(2, 6), resp(4), lit("01")}, Trailer::NForm},
        {{7605}, "7619", 7, -1, 13,
         {req(0), code(), req(2, 4), empty(), zeroReq(5), req(6, 8), resp(2, 6), resp(4), lit("01")}, Trailer::NForm},
        {{9000}, "9009", 14, -1, 0, {req(0), code(), req(2, 9), resp(6, 6), resp(8)}, Trailer::Standard},
        {{9600}, "9609", 14, -1, 0, {req(0), code(), req(2, 9), resp(6, 6), resp(8)}, Trailer::Standard},
        {{9700}, "9709", 14, -1, 0, {req(0), code(), req(2, 9), resp(6, 6), resp(8)}, Trailer::Standard},
        {{9400}, "9408", 0, -1, 0, {code(), lit("CA08"), req(2, 9), respBytes(5, 12)}, Trailer::Standard},
        {{9404}, "TGXX", 30, -1, 0, {req(0), code(), req(2, 9), resp(7, 6), resp(9)}, Trailer::Standard},
        {{9800}, "9809", 30, -1, 0, {req(0), code(), req(2, 9), resp(7, 6), resp(9)}, Trailer::Standard},
    };
    return rows;
}

// Linear scan that returns the first row listing the code, so a code listed in two rows would use
// the earlier one.
const CancelRow* rowFor(int code) {
    for (const auto& row : cancelTable())
        for (int c : row.codes)
            if (c == code) return &row;
    return nullptr;
}

// An index out of range, including a negative one, gives an empty string, so a short frame
// produces empty fields rather than a failure.
std::string at(const std::vector<std::string>& f, int i) {
    return i >= 0 && static_cast<size_t>(i) < f.size() ? f[static_cast<size_t>(i)] : std::string();
}

}  // namespace

std::optional<std::string> buildCancel(std::string_view request, std::string_view response, int code, char flag,
                                       const SecurityRecord* record) {
    const CancelRow* row = rowFor(code);
    if (!row) return std::nullopt;
    std::string_view respBody = frameBody(response);
    std::vector<std::string> rf = splitFields(respBody, FS, row->respSplit);
    std::vector<std::string> qf = splitFields(frameBody(request), FS, row->reqSplit);
    // A missing checked field reads as empty and fails the "0000" comparison, so the result is
    // nullopt.
    if (row->checkedField >= 0 && at(rf, row->checkedField).substr(0, 4) != "0000") return std::nullopt;
    // The 9400 row has no field check, so approval is confirmed on the raw response bytes through
    // bytesAt.
    if (code == 9400 && !bytesAt(response, 1, "0000")) return std::nullopt;

    std::vector<std::string> out;
    for (const Item& it : row->items) {
        switch (it.src) {
        case Src::Req:
            // Copies the inclusive range from to to; for example, req(2, 9) copies eight fields.
            for (int i = it.from; i <= it.to; ++i) out.push_back(at(qf, i));
            break;
        case Src::Resp: {
            std::string v = at(rf, it.from);
            // With a count, the field is cut to at most that many characters; a shorter field is
            // kept whole.
            out.push_back(it.to > 0 ? v.substr(0, static_cast<size_t>(it.to)) : v);
            break;
        }
        case Src::Lit:
            out.push_back(it.text ? it.text : row->cancelCode);
            break;
        case Src::Empty:
            out.emplace_back();
            break;
        case Src::ZeroReq:
            out.push_back("0" + at(qf, it.from));
            break;
        case Src::RespBytes:
            // Offsets index the raw response, not its body; an offset past the end gives an empty
            // field, and substr clamps the count to the bytes available.
            out.push_back(response.size() > static_cast<size_t>(it.from)
                              ? std::string(response.substr(static_cast<size_t>(it.from), static_cast<size_t>(it.to)))
                              : std::string());
            break;
        }
    }
    std::string msg(1, STX);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i) msg += FS;
        msg += out[i];
    }
    switch (row->trailer) {
    case Trailer::Fixed:
        msg += ETX;
        break;
    case Trailer::NForm:
        msg += FS;
        // A zero flag, meaning a plain request, still writes 'N' here, followed by four empty
        // fields.
        msg += flag ? flag : 'N';
        msg += std::string(4, FS);
        msg += ETX;
        break;
    case Trailer::Standard:
        // 'Y' with a record appends the record's tid, key, data and time; 'Y' without a record
        // falls back to the N form, and a zero flag appends only ETX.
        if (flag == 'Y' && record) {
            msg += FS; msg += 'Y';
            msg += FS; msg += record->tid;
            msg += FS; msg += record->cryptKeyB64;
            msg += FS; msg += record->cryptDataB64;
            msg += FS; msg += record->dateTime;
            msg += ETX;
        } else if (flag == 'N' || flag == 'Y') {
            msg += FS; msg += 'N';
            msg += std::string(4, FS);
            msg += ETX;
        } else {
            msg += ETX;
        }
        break;
    }
    return withLrc(msg);
}

}  // namespace qdn::engine
