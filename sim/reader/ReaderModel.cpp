/*
 * Simulates a card reader at the frame level: OnFrame checks each incoming command frame, counts
 * it, and dispatches on the command byte to handlers that change reader state and return framed
 * answers. Control applies text commands that place or remove cards, start BLE payments and arm
 * faults. Every outgoing frame is built by AnswerFrame, passes through Answer for one-shot status
 * overrides, and then through Emit for one-shot corruption. Card dialogues depend on order: a card
 * is reported only after polling starts, APDUs succeed only after detection, and an APDU end, a
 * second ORVIL block or a lift removes the card. T-money purses are kept per card number across
 * taps.
 */
#include "ReaderModel.h"

#include <cstdio>
#include <sstream>

#include "common/Codec.h"

namespace tiklo::sim {

// Rows are looked up by the family text. The first character of the version text decides in
// OnFrame whether BEEP_LED_COMMAND is accepted, so the "old" row answers it as unsupported.
const FamilyRow kFamilies[kFamilyCount] = {
    {"V1.50", "V1.50001", "TK15000001", 0x0105},
    {"V1.6P", "V1.6P001", "TK16000001", 0x0106},
    {"V2.0P", "V2.0P001", "TK20000001", 0x0200},
    {"V1.0S", "V1.0S001", "TK10500001", 0x0105},
    {"V2.1P", "V2.1P001", "TK21000001", 0x0201},
    {"old", "1.2.0003", "TK00000001", 0x0100},
};

// Linear search by exact family text; an unknown name yields nullptr, which main reports as an
// error.
const FamilyRow* FindFamily(const std::string& family) {
  for (const auto& row : kFamilies)
    if (family == row.family) return &row;
  return nullptr;
}

namespace {
// Command bytes as read at index 3 of a command frame and echoed at the same index in answers.
enum : std::uint8_t {
  kReset = 0xD0, kVersion = 0xD1, kUpgrade = 0xD2, kStart = 0xD3, kStop = 0xD4, kApdu = 0xD5, kApduEnd = 0xD6,
  kBlock1 = 0xD7, kBlock2 = 0xD8, kDetect = 0xD9, kRf = 0xE0, kSign = 0xE6, kBeep = 0xE7, kBle = 0xEE,
};
constexpr std::uint8_t kStatusCardLost = 0x01;
constexpr std::uint8_t kStatusUnsupported = 0x0F;
// Sent as the detection status when several cards are in the field; because it is non-zero, Answer
// also drops the detection payload.
constexpr std::uint8_t kStatusMultipleCards = '0';
constexpr std::uint16_t kSwOk = 0x9000, kSwNoRecord = 0x6A83, kSwNotFound = 0x6A82, kSwBadIns = 0x6D00;
const std::string kPpseAid = "325041592E5359532E4444463031";
const Bytes kOrvilCardData{'O', 'R', 'V', 'I', 'L', '-', 'C', 'A', 'R', 'D', '-', '0', '0', '0', '1'};

struct NameRow {
  const char* name;
  std::uint8_t code;
};
// Names accepted by the fault command in Control, besides raw hex bytes.
constexpr NameRow kNames[] = {
    {"MCU_RESET", kReset}, {"FW_VERSION", kVersion}, {"FW_UPGRADE", kUpgrade}, {"CARD_READ_START", kStart},
    {"CARD_READ_STOP", kStop}, {"APDU_COMMAND", kApdu}, {"APDU_COMMAND_END", kApduEnd},
    {"ORVIL_FIRST_BLOCK", kBlock1}, {"ORVIL_SECOND_BLOCK", kBlock2}, {"CARD_DETECTION", kDetect},
    {"RF_VERSION", kRf}, {"SIGN_IMAGE_COMMAND", kSign}, {"BEEP_LED_COMMAND", kBeep}, {"BLE", kBle},
};

// Parses with base 0, so "10" is decimal, "0x10" is hex and "010" is octal. The whole text must be
// consumed, so "12ms", "" and values outside long all give nullopt.
std::optional<long> Number(const std::string& text) {
  try {
    std::size_t used = 0;
    long v = std::stol(text, &used, 0);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// Known names are tried first. Anything else is read as hex with or without "0x", so "D5" and
// "0xD5" both give 0xD5, and "10" gives 0x10, not ten. Values above 0xFF are rejected.
std::optional<std::uint8_t> CommandByName(const std::string& text) {
  for (const auto& row : kNames)
    if (text == row.name) return row.code;
  auto n = Number(text.rfind("0x", 0) == 0 ? text : "0x" + text);
  if (n && *n >= 0 && *n <= 0xFF) return static_cast<std::uint8_t>(*n);
  return std::nullopt;
}

// Text that HexDecode refuses becomes an empty byte string rather than an error, so callers must
// validate hex beforehand when emptiness matters.
Bytes Hex(const std::string& text) {
  auto s = HexDecode(text);
  return s ? Bytes(s->begin(), s->end()) : Bytes{};
}

// Writes v big-endian into four existing bytes at `at`; the buffer must already hold at+4 bytes.
// Example: 50000 (0x0000C350) becomes 00 00 C3 50.
void Put32(Bytes& b, std::size_t at, long v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((static_cast<unsigned long>(v) >> (24 - 8 * i)) & 0xFF);
}
// Reads four bytes big-endian and is the inverse of Put32, so 00 00 04 E2 gives 1250.
long Get32(const Bytes& b, std::size_t at) {
  unsigned long v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | b[at + i];
  return static_cast<long>(v);
}

// Builds the tag, one length byte, then the value; the length is a single byte, so values must
// stay under 256 bytes.
Bytes Tlv(const std::string& tagHex, const Bytes& value) {
  Bytes out = Hex(tagHex);
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
}  // namespace

// The answer layout is STX, a two-byte big-endian length (payload plus three), command, status,
// payload, ETX, LRC. The LRC is the XOR of every byte after STX up to and including ETX. Example:
// command D0, status 0 and no payload give 02 00 03 D0 00 03 with LRC 00^03^D0^00^03 = D0.
Bytes AnswerFrame(std::uint8_t command, std::uint8_t status, const Bytes& payload) {
  std::size_t length = payload.size() + 3;
  Bytes f{0x02, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), command, status};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(0x03);
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i < f.size(); ++i) lrc ^= f[i];
  f.push_back(lrc);
  return f;
}

// Text names used by Status; any value not listed falls through to "none".
const char* CardTypeName(CardType type) {
  switch (type) {
    case CardType::Phone: return "phone";
    case CardType::Orvil: return "orvil";
    case CardType::Tmoney: return "tmoney";
    case CardType::Dual: return "dual";
    case CardType::Multi: return "multi";
    case CardType::Unknown: return "unknown";
    default: return "none";
  }
}

ReaderModel::ReaderModel(const FamilyRow& family)
    : family_(family.family), version_(family.version), serial_(family.serial), rf_(family.rfVersion) {}

// Counts are cumulative since construction and include frames swallowed by a silent fault, but not
// frames that failed the LRC check.
std::size_t ReaderModel::Received(std::uint8_t command) const {
  auto it = received_.find(command);
  return it == received_.end() ? 0 : it->second;
}

// One-line summary returned to control clients; the balance appears only for T-money or dual cards
// that have a purse.
std::string ReaderModel::Status() const {
  std::ostringstream s;
  s << "family=" << family_ << " version=" << version_ << " polling=" << polling_ << " ble=" << bleConfirm_
    << " card=" << CardTypeName(card_.type) << " detected=" << detected_;
  if (card_.type == CardType::Tmoney || card_.type == CardType::Dual) {
    auto it = purses_.find(card_.cardNo);
    if (it != purses_.end()) s << " balance=" << it->second.balance;
  }
  return s.str();
}

// An armed status fault for this command replaces the status once and is then removed. Any
// non-zero status, injected or real, sends the frame without its payload.
Bytes ReaderModel::Answer(std::uint8_t command, std::uint8_t status, const Bytes& payload) {
  auto fault = faultStatus_.find(command);
  if (fault != faultStatus_.end()) {
    status = fault->second;
    faultStatus_.erase(fault);
  }
  return AnswerFrame(command, status, status == 0 ? payload : Bytes{});
}

// Answers with card data: ten reserved bytes, the card-kind byte, data, status word.
Bytes ReaderModel::ApduFrame(std::uint8_t command, const Bytes& data, std::uint16_t sw, std::uint8_t kind) {
  // Status 0 is passed to Answer, so only an armed status fault can strip this payload.
  Bytes payload(10, 0);
  payload.push_back(kind);
  payload.insert(payload.end(), data.begin(), data.end());
  payload.push_back(static_cast<std::uint8_t>(sw >> 8));
  payload.push_back(static_cast<std::uint8_t>(sw & 0xFF));
  return Answer(command, 0, payload);
}

// Applies at most one armed corruption per frame. A flipped LRC takes precedence over truncation,
// so arming both spends them on two successive frames. Each fault is cleared once it has been
// used.
void ReaderModel::Emit(std::vector<Bytes>& out, Bytes frame) {
  if (faultLrc_ && frame.size() > 1) {
    frame.back() ^= 0x5A;
    faultLrc_ = false;
  } else if (faultTruncate_ && frame.size() > 3) {
    // Dropping the last three bytes cuts off the LRC, the ETX and the final payload byte, or the
    // status byte when there is no payload.
    frame.resize(frame.size() - 3);
    faultTruncate_ = false;
  }
  out.push_back(std::move(frame));
}

// The detection payload is 17 bytes: a seven-byte UID at 0-6, 0x01 at 10 and a card-type flag byte
// at 16. ORVIL and dual cards add the card data and three zeros, giving 35 bytes.
Bytes ReaderModel::DetectionFrame() {
  Bytes payload(17, 0);
  // The UID bytes step by 0x11 from 0x04, giving 04 15 26 37 48 59 6A.
  for (std::size_t i = 0; i < 7; ++i) payload[i] = static_cast<std::uint8_t>(0x04 + 0x11 * i);  // UID
  payload[10] = 0x01;
  // Multi and unknown cards keep this default flag.
  std::uint8_t flags = 0x40;
  switch (card_.type) {
    case CardType::Phone: flags = 0x20; break;
    case CardType::Orvil: flags = 0x08; break;
    case CardType::Tmoney: flags = 0x00; break;
    case CardType::Dual: flags = 0x28; break;
    default: break;
  }
  payload[14] = 0;
  payload[15] = 0;
  payload[16] = flags;
  if (card_.type == CardType::Orvil || card_.type == CardType::Dual) {
    payload.insert(payload.end(), kOrvilCardData.begin(), kOrvilCardData.end());
    payload.insert(payload.end(), {0x00, 0x00, 0x00});
  }
  std::uint8_t status = card_.type == CardType::Multi ? kStatusMultipleCards : 0;
  return Answer(kDetect, status, payload);
}

// A card is reported only once per detection cycle and only while polling. Polling is switched off
// here, so another detection needs a new CARD_READ_START. The answer counter used by liftAfter
// restarts. A multi-card tap is consumed by its single detection.
void ReaderModel::MaybeDetect(std::vector<Bytes>& out) {
  if (!polling_ || detected_ || card_.type == CardType::None) return;
  detected_ = true;
  answers_ = 0;
  polling_ = false;  // polling stops at a card; the agent starts it again
  Emit(out, DetectionFrame());
  if (card_.type == CardType::Multi) card_ = {};
}

// Decides whether the card still answers; it returns true when no card is present or the card was
// never detected. With liftAfter set, the card leaves after that many successful answers. For
// example, liftAfter=2 lets two APDUs through and the third reports the card lost; liftAfter=0
// loses it at the first APDU, and -1 never does.
bool ReaderModel::CardGone() {
  if (card_.type == CardType::None || !detected_) return true;
  if (card_.liftAfter >= 0 && answers_ >= card_.liftAfter) {
    card_ = {};
    detected_ = false;
    return true;
  }
  ++answers_;
  return false;
}

// Frames that fail the framing check get no answer at all. A bad LRC is answered as unsupported
// without being counted or reaching any handler. Every other frame is counted before a silent
// fault can swallow it.
std::vector<Bytes> ReaderModel::OnFrame(const Bytes& f) {
  std::vector<Bytes> out;
  // Command frames: STX, length, command, [sub-command], data, ETX, LRC.
  if (f.size() < 6 || f[0] != 0x02 || f[f.size() - 2] != 0x03) return out;
  std::uint8_t lrc = 0;
  for (std::size_t i = 1; i + 1 < f.size(); ++i) lrc ^= f[i];
  std::uint8_t cmd = f[3];
  if (lrc != f.back()) {
    Emit(out, AnswerFrame(cmd, kStatusUnsupported));
    return out;
  }
  ++received_[cmd];
  auto silent = faultSilent_.find(cmd);
  if (silent != faultSilent_.end()) {
    // Each armed silence swallows one frame of this command; the entry is erased when its count
    // reaches zero.
    if (--silent->second <= 0) faultSilent_.erase(silent);
    return out;
  }
  // The data spans from just after the command byte up to, but not including, ETX.
  Bytes data(f.begin() + 4, f.end() - 2);
  // Only versions starting with 'V' accept BEEP_LED_COMMAND.
  bool current = !version_.empty() && version_[0] == 'V';
  switch (cmd) {
    case kReset:
      polling_ = false;
      bleConfirm_ = false;
      // Reset also abandons any half-done T-money load or purchase, but keeps the card and its
      // detection state.
      purchasePending_ = loadPending_ = false;
      Emit(out, Answer(cmd, 0));
      break;
    case kVersion: {
      // The version answer is 18 bytes: the serial padded or cut to 10, then the version padded or
      // cut to 8.
      Bytes payload(serial_.begin(), serial_.end());
      payload.resize(10, 0);
      payload.insert(payload.end(), version_.begin(), version_.end());
      payload.resize(18, 0);
      Emit(out, Answer(cmd, 0, payload));
      break;
    }
    case kRf: {
      Bytes payload(12, 0);
      payload.push_back(static_cast<std::uint8_t>(rf_ >> 8));
      payload.push_back(static_cast<std::uint8_t>(rf_ & 0xFF));
      Emit(out, Answer(cmd, 0, payload));
      break;
    }
    // The start answer is emitted before any detection frame, so the agent receives them in that
    // order.
    case kStart:
      polling_ = true;
      if (detected_ && card_.type != CardType::None) detected_ = false;  // a card still in the field
      Emit(out, Answer(cmd, 0));
      MaybeDetect(out);
      break;
    case kStop:
      polling_ = false;
      Emit(out, Answer(cmd, 0));
      break;
    case kApdu: {
      // The data must hold two leading bytes plus a four-byte APDU header; the two bytes are
      // skipped before the APDU is parsed. CardGone also counts this answer toward liftAfter.
      if (data.size() < 2 + 4 || CardGone()) {
        Emit(out, Answer(cmd, kStatusCardLost));
        break;
      }
      auto [resp, sw] = Apdu(Bytes(data.begin() + 2, data.end()));
      Emit(out, ApduFrame(cmd, resp, sw));
      break;
    }
    case kApduEnd:
      // The dialogue is over: the customer takes the card or phone away.
      card_ = {};
      detected_ = false;
      Emit(out, Answer(cmd, 0));
      break;
    case kBlock1:
    case kBlock2: {
      bool orvil = card_.type == CardType::Orvil || card_.type == CardType::Dual;
      // An empty block request is acknowledged even when no card is present.
      if (data.empty()) {  // reset of the block dialogue
        Emit(out, Answer(cmd, 0));
        break;
      }
      if (!orvil || CardGone()) {
        Emit(out, Answer(cmd, kStatusCardLost));
        break;
      }
      std::string block = cmd == kBlock1 ? "ORVIL-BLOCK-ONE-" : "ORVIL-BLOCK-TWO-";
      Bytes payload(10, 0);
      payload.insert(payload.end(), block.begin(), block.end());
      Emit(out, Answer(cmd, 0, payload));
      // The second block ends the ORVIL dialogue and removes the card.
      if (cmd == kBlock2) {
        card_ = {};
        detected_ = false;
      }
      break;
    }
    case kSign:
      // Only the V1.0S family accepts the sign image.
      if (family_ != "V1.0S") {
        Emit(out, Answer(cmd, kStatusUnsupported));
        break;
      }
      OnSignImage(data);
      Emit(out, Answer(cmd, 0));
      break;
    case kBeep:
      Emit(out, Answer(cmd, current ? 0 : kStatusUnsupported));
      break;
    case kBle:
      OnBle(f, out);
      break;
    case kUpgrade:
      // Sub-command 0x02 adds the data length minus three to the byte count and 0x01 restarts it;
      // other sub-commands are acknowledged without effect.
      if (!data.empty() && data[0] == 0x02) firmwareBytes_ += data.size() > 3 ? data.size() - 3 : 0;
      if (!data.empty() && data[0] == 0x01) firmwareBytes_ = 0;
      Emit(out, Answer(cmd, 0));
      break;
    default:
      Emit(out, Answer(cmd, kStatusUnsupported));
  }
  return out;
}

// Previous lines are cleared even when the data is empty.
void ReaderModel::OnSignImage(const Bytes& data) {
  display_.clear();
  if (data.empty()) return;
  // Lines are the 16-byte fields between the separators.
  std::string field;
  // The first two data bytes are skipped. Zero bytes are dropped as padding and each 0x1C closes a
  // field. Only closed, non-empty fields become lines, so text after the last separator is not
  // kept.
  for (std::size_t i = 2; i < data.size(); ++i) {
    if (data[i] == 0x1C) {
      if (!field.empty()) display_.push_back(Cp949ToUtf8Lossy(field));
      field.clear();
    } else if (data[i] != 0) {
      field += static_cast<char>(data[i]);
    }
  }
}

// BLE is answered only on V2.1P. The sub-command is at index 4, and its argument runs up to ETX.
void ReaderModel::OnBle(const Bytes& f, std::vector<Bytes>& out) {
  if (family_ != "V2.1P" || f.size() < 7) {
    Emit(out, Answer(kBle, kStatusUnsupported));
    return;
  }
  std::uint8_t arg = f[4];
  Bytes data(f.begin() + 5, f.end() - 2);
  switch (arg) {
    // Confirm mode must be on before the "ble pay" control command is accepted.
    case 4: bleConfirm_ = true; break;
    case 7: bleConfirm_ = false; break;
    case 9: bleName_ = data; break;
    case 10:
      // A default block of any other length is ignored, yet the answer still reports success.
      if (data.size() == 6) bleDefault_ = data;
      break;
    case 11: blePay_ = data; break;
    case 3: bleBeacon_ = data; break;
    // The info answer is the six default bytes, three zeros, then the name, beacon and pay data,
    // each preceded by its one-byte length. With the initial settings that is 6+3+1+5+1+3+1+2 = 22
    // bytes, making a 33-byte payload.
    case 8: {
      Bytes info = bleDefault_;
      info.insert(info.end(), 3, 0);
      info.push_back(static_cast<std::uint8_t>(bleName_.size()));
      info.insert(info.end(), bleName_.begin(), bleName_.end());
      info.push_back(static_cast<std::uint8_t>(bleBeacon_.size()));
      info.insert(info.end(), bleBeacon_.begin(), bleBeacon_.end());
      info.push_back(static_cast<std::uint8_t>(blePay_.size()));
      info.insert(info.end(), blePay_.begin(), blePay_.end());
      Bytes payload(10, 0);
      payload.push_back(8);
      payload.insert(payload.end(), info.begin(), info.end());
      Emit(out, Answer(kBle, 0, payload));
      return;
    }
    default:
      Emit(out, Answer(kBle, kStatusUnsupported));
      return;
  }
  // Setting sub-commands echo their number after ten zero bytes.
  Bytes payload(10, 0);
  payload.push_back(arg);
  Emit(out, Answer(kBle, 0, payload));
}

// Dual cards use the T-money dialogue here; ORVIL and unknown cards answer every APDU with 6D00.
std::pair<Bytes, std::uint16_t> ReaderModel::Apdu(const Bytes& apdu) {
  switch (card_.type) {
    case CardType::Phone: return PhoneApdu(apdu);
    case CardType::Tmoney:
    case CardType::Dual: return TmoneyApdu(apdu);
    default: return {{}, kSwBadIns};
  }
}

// OnFrame guarantees at least four APDU bytes. SELECT renders the name with HexUpper and compares
// it, as exact text, first with the PPSE name and then with the card's AID. Other names get 6A82,
// and a name shorter than Lc gets 6700.
std::pair<Bytes, std::uint16_t> ReaderModel::PhoneApdu(const Bytes& apdu) {
  std::uint8_t ins = apdu[1];
  if (ins == 0xA4 && apdu.size() >= 5) {
    std::size_t lc = apdu[4];
    if (apdu.size() < 5 + lc) return {{}, 0x6700};
    std::string aid = HexUpper(std::string(apdu.begin() + 5, apdu.begin() + 5 + static_cast<std::ptrdiff_t>(lc)));
    if (aid == kPpseAid) {
      // The PPSE answer nests 6F{84 PPSE name, A5{BF0C{61{4F card AID}}}}, which tells the agent
      // which AID to select next.
      Bytes app = Tlv("61", Tlv("4F", Hex(card_.aid)));
      Bytes fci = Tlv("6F", [&] {
        Bytes v = Tlv("84", Hex(kPpseAid));
        Bytes a5 = Tlv("A5", Tlv("BF0C", app));
        v.insert(v.end(), a5.begin(), a5.end());
        return v;
      }());
      return {fci, kSwOk};
    }
    if (aid == card_.aid) return {Tlv("6F", Tlv("84", Hex(card_.aid))), kSwOk};
    return {{}, kSwNotFound};
  }
  // INS A8 gets a fixed 77 template, whatever data it carries.
  if (ins == 0xA8) return {Tlv("77", Hex("82020000" "940408010100")), kSwOk};
  // Every record read returns the same 70{57 token, C1 uuid text} record, whatever record number
  // is asked for.
  if (ins == 0xB2) {
    Bytes record = Tlv("57", Hex(card_.token));
    Bytes uuid = Tlv("C1", Bytes(card_.uuid.begin(), card_.uuid.end()));
    record.insert(record.end(), uuid.begin(), uuid.end());
    return {Tlv("70", record), kSwOk};
  }
  return {{}, kSwBadIns};
}

// For a card number with no purse, operator[] creates one with balance 0. Loads and purchases take
// two steps: INS 40 records the amount and kind, and a later INS 42 or a long purchase command
// applies it.
std::pair<Bytes, std::uint16_t> ReaderModel::TmoneyApdu(const Bytes& apdu) {
  Purse& purse = purses_[card_.cardNo];
  auto& records_ = purse.records;
  std::uint8_t cla = apdu[0], ins = apdu[1], p1 = apdu[2], p2 = apdu.size() > 3 ? apdu[3] : 0;
  // The selection answer is 53 bytes, with 6F first and the eight card-number bytes at 8-15.
  if (cla == 0x00 && ins == 0xA4) {
    Bytes data(53, 0);
    Bytes no = Hex(card_.cardNo);
    for (std::size_t i = 0; i < 8 && i < no.size(); ++i) data[8 + i] = no[i];
    data[0] = 0x6F;
    return {data, kSwOk};
  }
  // Record numbers are 1-based and newest first, so P1=1 is the latest transaction. A record holds
  // the type at 0, the balance at 2-5 and the amount at 10-13, all big-endian.
  if (cla == 0x00 && ins == 0xB2 && p2 == 0x24) {
    if (p1 == 0 || p1 > records_.size()) return {{}, kSwNoRecord};
    const Record& r = records_[p1 - 1];
    Bytes data(26, 0);
    data[0] = r.type;
    Put32(data, 2, r.balance);
    Put32(data, 10, r.amount);
    return {data, kSwOk};
  }
  if (cla == 0x90 && ins == 0x4C) {
    Bytes data(4, 0);
    Put32(data, 0, purse.balance);
    return {data, kSwOk};
  }
  // The amount is read from APDU bytes 5-8. P1 03 arms a purchase and 00 arms a load; any other
  // value clears both.
  if (cla == 0x90 && ins == 0x40 && apdu.size() >= 9) {
    pendingAmount_ = Get32(apdu, 5);
    purchasePending_ = p1 == 0x03;
    loadPending_ = p1 == 0x00;
    Bytes data(purchasePending_ ? 23 : 30, 0);
    Put32(data, 0, purse.balance);
    data[4] = 0x5E;  // card random
    return {data, kSwOk};
  }
  // Example: a balance of 50000 with a 10000 load pending becomes 60000, and record {2, 60000,
  // 10000} goes to the front.
  if (cla == 0x90 && ins == 0x42 && loadPending_) {
    loadPending_ = false;
    purse.balance += pendingAmount_;
    records_.push_front({2, purse.balance, pendingAmount_});
    return {Bytes(8, 0x11), kSwOk};
  }
  // While a purchase is pending, any APDU of 24 bytes or more counts as the purchase. For example,
  // 50000 minus 1250 leaves 48750 and record {1, 48750, 1250}. The balance is not checked against
  // the amount.
  if (purchasePending_ && apdu.size() >= 24) {
    // The operator's purchase command: the value moves now.
    purchasePending_ = false;
    purse.balance -= pendingAmount_;
    records_.push_front({1, purse.balance, pendingAmount_});
    return {Bytes(4, 0x22), kSwOk};
  }
  return {{}, kSwBadIns};
}

// Splits the line into a verb and whitespace-separated words. Options are key=value words; an
// unknown key, a missing '=' or a non-numeric balance or lift-after is rejected.
std::string ReaderModel::Control(const std::string& line, std::vector<Bytes>& out) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  auto option = [&](CardSetup& setup, const std::string& a) -> bool {
    auto eq = a.find('=');
    if (eq == std::string::npos) return false;
    std::string k = a.substr(0, eq), v = a.substr(eq + 1);
    if (k == "token") setup.token = v;
    else if (k == "uuid") setup.uuid = v;
    else if (k == "aid") setup.aid = v;
    else if (k == "card") setup.cardNo = v;
    else if (k == "balance" && Number(v)) setup.balance = *Number(v);
    else if (k == "lift-after" && Number(v)) setup.liftAfter = static_cast<int>(*Number(v));
    else return false;
    return true;
  };
  if (verb == "tap") {
    if (args.empty()) return "tap needs a card type";
    CardSetup setup;
    const std::pair<const char*, CardType> types[] = {{"phone", CardType::Phone}, {"orvil", CardType::Orvil},
                                                      {"tmoney", CardType::Tmoney}, {"dual", CardType::Dual},
                                                      {"multi", CardType::Multi}, {"unknown", CardType::Unknown}};
    // An unmatched name leaves the type None, which the next check catches.
    for (const auto& [name, type] : types)
      if (args[0] == name) setup.type = type;
    if (setup.type == CardType::None) return "unknown card type " + args[0];
    for (std::size_t i = 1; i < args.size(); ++i)
      if (!option(setup, args[i])) return "bad option " + args[i];
    // All three fields are checked for every card type because each has a default; the card number
    // must decode to exactly eight bytes, that is, 16 hex digits.
    if (!HexDecode(setup.token) || !HexDecode(setup.aid) || HexDecode(setup.cardNo).value_or("").size() != 8)
      return "token, aid and card must be hexadecimal (card: 16 digits)";
    // A card seen before keeps its purse unless a balance is given.
    if (setup.type == CardType::Tmoney || setup.type == CardType::Dual) {
      auto it = purses_.find(setup.cardNo);
      // A new card number starts at the given balance or 50000. A known one keeps its purse and
      // history unless a balance is given, which replaces both.
      if (it == purses_.end() || setup.balance >= 0) purses_[setup.cardNo] = Purse{setup.balance >= 0 ? setup.balance : 50000, {}};
    }
    // The new card replaces any card in the field; if polling is on, the detection frame goes out
    // at once.
    card_ = setup;
    detected_ = false;
    MaybeDetect(out);
    return "";
  }
  if (verb == "lift") {
    card_ = {};
    detected_ = false;
    return "";
  }
  if (verb == "ble") {
    if (args.empty() || args[0] != "pay") return "usage: ble pay [token=..] [uuid=..]";
    if (family_ != "V2.1P") return "BLE needs a V2.1P reader";
    if (!bleConfirm_) return "BLE confirm mode is off";
    CardSetup setup;
    for (std::size_t i = 1; i < args.size(); ++i)
      if (!option(setup, args[i])) return "bad option " + args[i];
    // Builds the same 70 record a phone returns for a record read, then sends it as a kind '2' BLE
    // frame followed by an empty kind '1' frame.
    Bytes record = Tlv("57", Hex(setup.token));
    Bytes uuid = Tlv("C1", Bytes(setup.uuid.begin(), setup.uuid.end()));
    record.insert(record.end(), uuid.begin(), uuid.end());
    Emit(out, ApduFrame(kBle, Tlv("70", record), kSwOk, '2'));
    Emit(out, ApduFrame(kBle, {}, kSwOk, '1'));
    return "";
  }
  if (verb == "fault") {
    if (args.empty()) return "fault needs a kind";
    // lrc and truncate corrupt only the next emitted frame.
    if (args[0] == "lrc") faultLrc_ = true;
    else if (args[0] == "truncate") faultTruncate_ = true;
    else if (args[0] == "garbage") out.push_back({0xA5, 0x5A, 0xFF});
    else if (args[0] == "status" && args.size() == 3) {
      auto cmd = CommandByName(args[1]);
      auto status = Number(args[2]);
      if (!cmd || !status || *status < 0 || *status > 0xFF) return "usage: fault status <command> <byte>";
      faultStatus_[*cmd] = static_cast<std::uint8_t>(*status);
    } else if (args[0] == "silent" && args.size() >= 2) {
      auto cmd = CommandByName(args[1]);
      if (!cmd) return "unknown command " + args[1];
      // Repeating the fault silences that many frames of the command.
      faultSilent_[*cmd] += 1;
    } else {
      return "unknown fault " + args[0];
    }
    return "";
  }
  if (verb == "unplug" || verb == "quit") {
    // The main loop and the scenario runner both stop once this is set.
    unplugged_ = true;
    return "";
  }
  // status returns no error; the caller appends Status() to its reply.
  if (verb == "status") return "";
  return "unknown command " + verb;
}

}  // namespace tiklo::sim
