#pragma once
// Service inquiry (301) at every payment start and the business-number
// change inquiry (307) that decides how a "not registered" POS goes back to
// registration.
#include <string>

#include "agent/server/ExchangeContext.h"
#include "agent/server/ServiceMap.h"

namespace tiklo::server {

// Why the registration screen is opened (the process manager's value).
enum RegistrationReason : int {
  kReasonNewRegistration = 1,
  kReasonBizNumberChanged = 2,
  kReasonReRegister = 3,
  kReasonSetByScreen = 4,
};

// Reader BLE settings from the service answer.
struct BleSettings {
  std::string deviceName, bleMode, beaconData, payData, payTxPowerLevel, beaconTxPowerLevel, connectionTimeout;
};

// What the inquiry keeps beside the catalogue until the next successful one.
struct ServiceInquiryValues {
  std::string enforceCancelYn;
  BleSettings ble;
};

struct ServiceInquiryOutcome {
  int result = 0;           // 1 success
  bool goRegister = false;  // end the stage with TIKLO_REGISTER
};

// `registrationReason` is the process manager's value (read and set).
ServiceInquiryOutcome InquireServices(ExchangeContext& ctx, CServiceMap& catalogue, ServiceInquiryValues& kept,
                                      int& registrationReason);

// 1 when an answer was received (the flag then holds bizNumberChangeAllow,
// "N" for an error answer), 0 without answer (the flag stays "N").
int InquireBizNumberChange(ExchangeContext& ctx, std::string& allowFlag);

}  // namespace tiklo::server
