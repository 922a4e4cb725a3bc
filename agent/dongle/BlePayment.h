#pragma once
// BLE payments on "V2.1P" readers: the reader passes the app's record on by
// itself (card-kind byte "2"), then reports the phone gone (card-kind byte
// "1"), which completes the payment.
#include <string>

#include "agent/dongle/DongleFrame.h"

namespace tiklo::dongle {

inline constexpr const char* kBleAuthType = "BLE";
inline constexpr const char* kBleServiceType = "TIKLO";

class CBlePayment {
 public:
  enum class Result {
    None,       // not a payment answer (mode and settings answers)
    TokenRead,  // the record gave token and uuid
    Complete,   // the payment can be authenticated
    Unusable,   // a record without a token
  };
  Result OnBleAnswer(const ReaderFrame& answer);
  void Reset() { *this = {}; }
  const std::string& Token() const { return token_; }
  const std::string& Uuid() const { return uuid_; }

 private:
  std::string token_;
  std::string uuid_;
};

}  // namespace tiklo::dongle
