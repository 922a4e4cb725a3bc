/*
 * Maps a four-digit transaction code to its per-code behaviour by scanning small static tables of
 * inclusive code ranges. Each lookup walks its table row by row and returns the value of the first
 * row whose ranges hold the code. When no row holds the code, it falls back to a fixed default:
 * kWholeRequest, BuilderFamily::None, offset 12 or a generic cancel text. The tables are constant,
 * so each lookup depends only on the code it is given.
 */
#include "code_tables.h"

#include <initializer_list>

namespace qdn::engine {
namespace {

// Inclusive at both ends: {7107, 7108} holds 7107 and 7108, and a single code is written as {n,
// n}.
struct Range {
    int from;
    int to;
};

// Linear scan; an empty list holds no code, so the result is false.
bool inRanges(int code, std::initializer_list<Range> ranges) {
    for (const auto& r : ranges)
        if (code >= r.from && code <= r.to) return true;
    return false;
}

// One request-cut rule: the field count, or kNotSecured, for every code in its ranges.
struct CutRow {
    int fields;
    std::initializer_list<Range> codes;
};

// Scanned top to bottom by cutFieldCount. Example: 1104 matches the 13 row, and 2203 falls in
// {2200, 2204} and gives kNotSecured. A code in no row, such as 9999, keeps the whole request.
const CutRow kCutTable[] = {
    {11, {{600, 600}, {603, 603}, {1100, 1100}, {1703, 1703}, {1903, 1903}, {3310, 3310}, {5300, 5300},
          {5400, 5400}, {5800, 5800}, {7100, 7100}, {7102, 7102}, {7107, 7108}}},
    {12, {{602, 602}, {1102, 1102}, {1105, 1105}, {1802, 1802}, {2002, 2002}, {2400, 2400}, {3100, 3100},
          {5100, 5100}, {5200, 5200}, {5402, 5402}, {7600, 7600}, {7602, 7602}, {7607, 7608}}},
    {13, {{1104, 1104}, {1116, 1116}, {1800, 1800}, {2000, 2000}, {3102, 3102}, {5102, 5102}, {5202, 5202}}},
    {14, {{1106, 1106}, {1114, 1114}, {1702, 1702}, {1814, 1814}, {1902, 1902}, {2005, 2005}, {3300, 3300},
          {7400, 7400}, {7402, 7402}, {7408, 7408}}},
    {15, {{1103, 1103}, {1117, 1117}, {7700, 7700}, {7702, 7702}, {7707, 7708}}},
    {16, {{1705, 1705}, {1905, 1905}, {2105, 2105}}},
    {18, {{1700, 1700}, {1704, 1704}, {1900, 1900}, {1904, 1904}}},
    {kNotSecured, {{2200, 2204}, {2209, 2209}, {9000, 9000}, {9002, 9002}, {9100, 9100}, {9200, 9200},
                   {9300, 9300}, {9302, 9302}, {9600, 9600}, {9602, 9602}, {9700, 9700}, {9702, 9702},
                   {9903, 9903}}},
};

struct BuilderRow {
    BuilderFamily family;
    std::initializer_list<Range> codes;
};

// Scanned in order by builderFor. 602 matches Point through {602, 603}. 1121 matches Credit112x,
// because the Credit row holds 1100-1106 and 1113-1117 but not 1120-1125.
const BuilderRow kBuilderTable[] = {
    {BuilderFamily::Registration, {{9900, 9900}, {9904, 9904}}},
    {BuilderFamily::Cash, {{7100, 7100}, {7102, 7102}, {7107, 7108}, {7600, 7600}, {7602, 7602}, {7607, 7608}}},
    {BuilderFamily::CashSecond, {{7601, 7601}, {7604, 7606}}},
    {BuilderFamily::Point, {{600, 600}, {602, 603}, {5100, 5100}, {5200, 5200}, {5202, 5202}, {5300, 5300},
                            {5400, 5400}, {5800, 5800}}},
    {BuilderFamily::Credit112x, {{1120, 1125}}},
    {BuilderFamily::Credit, {{1100, 1106}, {1113, 1117}, {1130, 1131}, {1700, 1700}, {1702, 1705}, {1814, 1814},
                             {1900, 1900}, {1902, 1905}, {2000, 2000}, {2002, 2002}, {2005, 2005}, {2105, 2105},
                             {2400, 2400}, {3100, 3100}, {3102, 3102}, {3300, 3300}, {3331, 3331}}},
};

// Only the listed codes make an approval wait for the closing EOT; 7107 is listed and 7108 is not.
const std::initializer_list<Range> kClosingEotCodes = {
    {600, 600},   {1100, 1100}, {1103, 1106}, {1113, 1113}, {1115, 1115}, {1120, 1122}, {1125, 1125},
    {1700, 1700}, {1704, 1704}, {1900, 1900}, {1904, 1904}, {5100, 5100}, {5200, 5200}, {5400, 5400},
    {7100, 7100}, {7107, 7107}, {7400, 7400}, {7407, 7407}, {7600, 7601}, {7605, 7605}, {7607, 7607},
    {7700, 7700}, {7707, 7707}, {9000, 9000}, {9300, 9300}, {9400, 9400}, {9404, 9404}, {9600, 9600},
    {9700, 9700}, {9800, 9800}};

// Codes whose response code sits at offset 17 instead of the usual 12.
const std::initializer_list<Range> kThirdFieldCodes = {
    {1120, 1125}, {1131, 1131}, {1135, 1135}, {1501, 1501}, {1506, 1506}, {2503, 2504},
    {7601, 7601}, {7604, 7606}, {9404, 9404}, {9800, 9800}};

struct TextRow {
    const char* text;
    std::initializer_list<Range> codes;
};

// Each text is UTF-8. The first row holding the code is used, and any other code gets the generic
// text returned at the end of cancelDoneText.
const TextRow kCancelTexts[] = {
    {"멤버쉽 망취소 완료", {{600, 600}}},
    {"신용 망취소 완료", {{1100, 1100}, {1103, 1106}, {1113, 1113}, {1115, 1115}, {1120, 1122}, {1125, 1125}, {1205, 1205}}},
    {"현대MPnt망취소 완료", {{1700, 1700}, {1704, 1704}}},
    {"PayBack망취소 완료", {{1900, 1900}, {1904, 1904}}},
    {"CSB망취소/재취소 요망", {{2203, 2203}}},
    {"포인트 망취소 완료", {{5100, 5100}, {5200, 5200}, {5400, 5400}}},
    {"현금 망취소 완료", {{7100, 7100}, {7107, 7107}, {7400, 7400}, {7407, 7407}, {7600, 7601}, {7605, 7605},
                         {7607, 7607}, {7700, 7700}, {7707, 7707}}},
    {"OFFPG 망취소 완료", {{9000, 9000}, {9400, 9400}, {9404, 9404}, {9600, 9600}, {9700, 9700}, {9800, 9800}}},
};

}  // namespace

// First matching row wins. The result is a field count above zero, kNotSecured, or kWholeRequest
// for an unlisted code.
int cutFieldCount(int code) {
    for (const auto& row : kCutTable)
        if (inRanges(code, row.codes)) return row.fields;
    return kWholeRequest;
}

BuilderFamily builderFor(int code) {
    for (const auto& row : kBuilderTable)
        if (inRanges(code, row.codes)) return row.family;
    return BuilderFamily::None;
}

bool waitsForClosingEot(int code) { return inRanges(code, kClosingEotCodes); }
bool isBareAnswerCode(int code) { return code == 2200 || code == 2201 || code == 2202 || code == 2204 || code == 2205; }
bool isRegistrationCode(int code) { return code == 9900 || code == 9904; }

// 9400 and 9402 are checked first and get offset 1. 9404 is in the third-field list and gets 17,
// and every other unlisted code gets 12.
size_t responseCodeOffset(int code) {
    if (code == 9400 || code == 9402) return 1;
    if (inRanges(code, kThirdFieldCodes)) return 17;
    return 12;
}

const char* cancelDoneText(int code) {
    for (const auto& row : kCancelTexts)
        if (inRanges(code, row.codes)) return row.text;
    return "기타 망취소 완료";
}

}  // namespace qdn::engine
