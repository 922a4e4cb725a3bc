#pragma once
// The simulated reader: answers every command frame as a reader of the chosen
// family would, and presents cards and phones on command: a phone running
// the app, ORVIL, T-money and dual cards, several cards at once, BLE
// payments, and injected faults.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tiklo::sim {

using Bytes = std::vector<std::uint8_t>;

// One row per reader family: firmware version text (8 characters), serial
// number (10 characters), RF version.
struct FamilyRow {
  const char* family;
  const char* version;
  const char* serial;
  unsigned rfVersion;
};
inline constexpr std::size_t kFamilyCount = 6;
extern const FamilyRow kFamilies[kFamilyCount];
const FamilyRow* FindFamily(const std::string& family);  // "old" for an older reader

Bytes AnswerFrame(std::uint8_t command, std::uint8_t status, const Bytes& payload = {});

enum class CardType { None, Phone, Orvil, Tmoney, Dual, Multi, Unknown };
const char* CardTypeName(CardType type);

struct CardSetup {
  CardType type = CardType::None;
  std::string token = "9410123456789012D25121010000000F";  // tag 57, hexadecimal text
  std::string uuid = "sim-uuid-0001";
  std::string aid = "D4100000030001";                       // the app's AID
  std::string cardNo = "1010010012345678";                  // T-money card number
  long balance = -1;                                        // T-money balance, won (-1: kept / 50,000)
  int liftAfter = -1;                                       // answers before the card leaves
};

class ReaderModel {
 public:
  explicit ReaderModel(const FamilyRow& family);

  // A frame from the agent; returns the byte chunks to write back, in order.
  std::vector<Bytes> OnFrame(const Bytes& frame);
  // Control commands (one line, see docs/READER.md). Output frames go to
  // `out`; the result is "" on success or an error text.
  std::string Control(const std::string& line, std::vector<Bytes>& out);

  bool Polling() const { return polling_; }
  bool Unplugged() const { return unplugged_; }
  const std::string& Version() const { return version_; }
  std::string Status() const;
  // Received command bytes, for scenario waits.
  std::size_t Received(std::uint8_t command) const;
  const std::vector<std::string>& DisplayLines() const { return display_; }

 private:
  Bytes Answer(std::uint8_t command, std::uint8_t status, const Bytes& payload = {});
  Bytes ApduFrame(std::uint8_t command, const Bytes& data, std::uint16_t sw, std::uint8_t kind = 0);
  void Emit(std::vector<Bytes>& out, Bytes frame);
  void MaybeDetect(std::vector<Bytes>& out);
  bool CardGone();
  Bytes DetectionFrame();
  std::pair<Bytes, std::uint16_t> Apdu(const Bytes& apdu);
  std::pair<Bytes, std::uint16_t> PhoneApdu(const Bytes& apdu);
  std::pair<Bytes, std::uint16_t> TmoneyApdu(const Bytes& apdu);
  void OnBle(const Bytes& frame, std::vector<Bytes>& out);
  void OnSignImage(const Bytes& data);

  std::string family_;
  std::string version_;
  std::string serial_;
  unsigned rf_;
  bool polling_ = false;
  bool bleConfirm_ = false;
  bool unplugged_ = false;
  CardSetup card_;
  bool detected_ = false;
  int answers_ = 0;  // card answers given since detection
  std::map<std::uint8_t, std::size_t> received_;
  std::vector<std::string> display_;

  // Faults for the next frames.
  bool faultLrc_ = false;
  bool faultTruncate_ = false;
  std::map<std::uint8_t, std::uint8_t> faultStatus_;
  std::map<std::uint8_t, int> faultSilent_;

  // T-money purse.
  struct Record {
    std::uint8_t type;
    long balance;
    long amount;
  };
  struct Purse {
    long balance = 0;
    std::deque<Record> records;  // newest first
  };
  std::map<std::string, Purse> purses_;  // by card number: a card keeps its purse between taps
  long pendingAmount_ = 0;
  bool purchasePending_ = false;
  bool loadPending_ = false;

  // BLE settings (info answer).
  Bytes bleDefault_{1, 0, 4, 1, 4, 30};
  Bytes bleName_{'T', 'I', 'K', 'L', 'O'};
  Bytes bleBeacon_{0x01, 0x02, 0x03};
  Bytes blePay_{0x0A, 0x0B};
  std::size_t firmwareBytes_ = 0;
};

}  // namespace tiklo::sim
