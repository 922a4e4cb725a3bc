/*
 * Classifies a card from the type, sub-type and flag bytes of a detection frame and logs one line
 * per recognised kind; CARD_UNKNOWN has no log line.
 */
#include "agent/dongle/CardDetection.h"

#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
struct KindLog {
  CardKind kind;
  const char* line;
};
constexpr KindLog kKindLogs[] = {
    {CARD_TMONEY, "======= [CARD_DETECT_TMONEY] ======="},
    {CARD_DUAL, "======= [CARD_DETECT_DUAL] ======="},
    {CARD_APDU, "======= [CARD_DETECT_APDU] ======="},
    {CARD_ORVIL, "======= [CARD_DETECT_ORVIL] ======="},
};

CardKind KindOf(std::uint8_t type, std::uint8_t sub, std::uint8_t flags) {
  // Checked first: 0x38 has both the APDU bit 0x20 and the ORVIL bit 0x08 set, so it would
  // otherwise be CARD_DUAL.
  if (type == 2 && sub == 0 && flags == 0x38) return CARD_TMONEY;
  if (flags == 0) return CARD_TMONEY;
  const std::uint8_t both = kFlagApdu | kFlagOrvil;
  if ((flags & both) == both) return CARD_DUAL;
  if ((flags & both) == kFlagApdu) return CARD_APDU;
  if ((flags & both) == kFlagOrvil) return CARD_ORVIL;
  // Non-zero flags without either bit, such as 0x10, reach here.
  return CARD_UNKNOWN;
}
}  // namespace

CardKind ClassifyCard(const ReaderFrame& detection) {
  // The flags byte must lie before ETX and LRC.
  if (detection.Size() < kDetectFlagsOffset + 3) return CARD_UNKNOWN;
  // A frame of at least 24 bytes holds the flags at offset 21, then ETX and LRC, so these reads
  // stay in range.
  CardKind kind = KindOf(*detection.At(kDetectTypeOffset), *detection.At(kDetectSubOffset),
                         *detection.At(kDetectFlagsOffset));
  for (const auto& row : kKindLogs)
    if (row.kind == kind) TLOG(LOG_INFO, "%s", row.line);
  return kind;
}

}  // namespace tiklo::dongle
