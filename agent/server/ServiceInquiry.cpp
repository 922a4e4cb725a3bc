/*
 * Runs the service inquiry and, when the server answers code 1100, the business-number change
 * inquiry that decides the registration reason. Both send their fields through ctx.sender and then
 * read the typed record from its message instead of the Send result, so an empty record stands for
 * "no answer". Errors are reported through ctx.errors before returning.
 */
#include "agent/server/ServiceInquiry.h"

#include "common/SimpleLog.h"

namespace tiklo::server {

namespace {
constexpr const char* kServerCheckText = "Server 또는 네트워크를 확인해 주세요";
}

int InquireBizNumberChange(ExchangeContext& ctx, std::string& allowFlag) {
  // The flag is set before sending, so every failing path leaves "N".
  allowFlag = "N";
  ctx.sender.AddField("vanPosTid", "", ctx.shop.vanPosTid, kValueString, false, kFieldRoot);
  ctx.sender.AddField("registrationNumber", "", ctx.shop.registerNumber, kValueString, false, kFieldRoot);
  // The result of Send is not used; Succeeded and Empty on the record tell success, no answer and
  // error answer apart.
  ctx.sender.Send(kBizNumberChange, false);
  const BizNumberRecord& r = ctx.sender.Message().BizNumber();
  if (r.Succeeded()) {
    allowFlag = r.bizNumberChangeAllow;
    return 1;
  }
  if (r.Empty()) {
    ctx.errors.ShowMessageLine(kServerCheckText);
    return 0;
  }
  // An error answer still counts as answered, and allowFlag stays "N".
  return 1;
}

ServiceInquiryOutcome InquireServices(ExchangeContext& ctx, CServiceMap& catalogue, ServiceInquiryValues& kept,
                                      int& registrationReason) {
  ServiceInquiryOutcome out;
  ctx.sender.AddField("posTid", "", ctx.shop.posTid, kValueString, false, kFieldRoot);
  ctx.sender.AddField("registrationNumber", "", ctx.shop.registerNumber, kValueString, false, kFieldRoot);
  ctx.sender.AddField("originalRegistrationNumber", "", ctx.pos.registrationNumber, kValueString, false, kFieldRoot);
  ctx.sender.Send(kConfirmService, PopupAllowed(ctx.pos));
  // Copy: the business-number inquiry below reuses the same message object.
  const ServiceRecord r = ctx.sender.Message().Services();

  if (r.Succeeded()) {
    catalogue.Rebuild(r);
    catalogue.PrintServiceMapData();
    // The log level follows the server's posLogLevel after every successful inquiry.
    Log().SetLogLevel_NE(r.posLogLevel);
    kept.enforceCancelYn = r.enforceCancelYn;
    kept.ble = BleSettings{r.bleDeviceName,         r.bleMode,           r.bleBeaconData,       r.blePayData,
                           r.blePayTxPowerLevel,    r.bleBeaconTxPowerLevel, r.bleConnectionTimeout};
    out.result = 1;
    return out;
  }
  if (r.Empty()) {
    ctx.errors.Report("C", kNetworkErrorCode, kNetworkErrorText, true);
    return out;
  }
  // With code 1100, allow "Y" gives reason 2. An answer without "Y" gives reason 1 unless the
  // screen already set reason 4, and the report is skipped when auto registration is "Y". No
  // answer, or reason 4, gives reason 3. Every branch opens registration.
  if (r.resultCode == "1100") {
    std::string allow;
    int answered = InquireBizNumberChange(ctx, allow);
    if (answered == 1 && allow == "Y") {
      ctx.errors.Report("S", r.resultCode, r.message, true);
      registrationReason = kReasonBizNumberChanged;
    } else if (answered == 1 && registrationReason != kReasonSetByScreen) {
      if (ctx.pos.autoPosRegisterYN != "Y") ctx.errors.Report("S", r.resultCode, r.message, true);
      registrationReason = kReasonNewRegistration;
    } else {
      ctx.errors.Report("S", r.resultCode, r.message, true);
      registrationReason = kReasonReRegister;
    }
    out.goRegister = true;
    return out;
  }
  ctx.errors.Report("S", r.resultCode, r.message, true);
  // Only 2001 and 2003 also open registration, with reason 3; other codes end with result 0 and no
  // registration.
  if (r.resultCode == "2001" || r.resultCode == "2003") {
    registrationReason = kReasonReRegister;
    out.goRegister = true;
  }
  return out;
}

}  // namespace tiklo::server
