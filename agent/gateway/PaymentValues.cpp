/*
 * Defines the name-to-member table for PaymentValues and the process-wide instance. Each row pairs
 * a member's name, made by the macro's stringising, with a pointer to that member. A reader can
 * therefore fill `values.*row.field` from the request member of the same name, in table order.
 * WindowTopMostYN and dongleLineSpeed have no row, so reading through the table never touches
 * them.
 */
#include "agent/gateway/PaymentValues.h"

namespace tiklo::gateway {

// #name turns the identifier into the row's text, so the table's spelling always matches the
// struct member it points to.
#define TIKLO_MEMBER(name) {#name, &PaymentValues::name}
// The order of the rows is the order in which the members are read.
const std::vector<PaymentMember> kPaymentMembers = {
    TIKLO_MEMBER(TotalAmount),         TIKLO_MEMBER(TotalTaxfreeAmount),    TIKLO_MEMBER(TotalTaxableAmount),
    TIKLO_MEMBER(TotalVatAmount),      TIKLO_MEMBER(TotalServiceAmount),    TIKLO_MEMBER(RegistrationNumber),
    TIKLO_MEMBER(VanCode),             TIKLO_MEMBER(VanPosId),              TIKLO_MEMBER(ProductName),
    TIKLO_MEMBER(ProductList),         TIKLO_MEMBER(ProductListFieldCount), TIKLO_MEMBER(TradeMethod),
    TIKLO_MEMBER(TradeNo),             TIKLO_MEMBER(PaymentMethodCode),     TIKLO_MEMBER(ApprovalNo),
    TIKLO_MEMBER(ApprovalDatetime),    TIKLO_MEMBER(ApprovalAmount),        TIKLO_MEMBER(InstallmentPeriod),
    TIKLO_MEMBER(ServiceType),         TIKLO_MEMBER(PointAmt),              TIKLO_MEMBER(CouponAmt),
    TIKLO_MEMBER(ApprovalCompanyCode), TIKLO_MEMBER(ApprovalCompanyName),   TIKLO_MEMBER(KtcCertNo),
    TIKLO_MEMBER(AutoPosRegisterYN),   TIKLO_MEMBER(SignpadYN),             TIKLO_MEMBER(BarcodeScannerType),
    TIKLO_MEMBER(TouchMode),           TIKLO_MEMBER(SendNetworkCancelYN),   TIKLO_MEMBER(SignPadComPort),
    TIKLO_MEMBER(SignPadBaudRate),     TIKLO_MEMBER(SignPadParity),         TIKLO_MEMBER(SignPadDataBit),
    TIKLO_MEMBER(SignPadStopBit),      TIKLO_MEMBER(BarcodeComPort),        TIKLO_MEMBER(BarcodeBaudRate),
    TIKLO_MEMBER(BarcodeParity),       TIKLO_MEMBER(BarcodeDataBit),        TIKLO_MEMBER(BarcodeStopBit),
    TIKLO_MEMBER(ErrEndPopYN),         TIKLO_MEMBER(ReqWinHandle),          TIKLO_MEMBER(AsyncRunYN),
    TIKLO_MEMBER(SignEventUseYN),      TIKLO_MEMBER(SignPadWorkKey),        TIKLO_MEMBER(SignPadKeyIndex),
    TIKLO_MEMBER(MerchantCode),        TIKLO_MEMBER(PosEntryMode),          TIKLO_MEMBER(ErrorPopMent),
    TIKLO_MEMBER(PointPopMent),        TIKLO_MEMBER(ConfirmPopMent),        TIKLO_MEMBER(MerchantPosNo),
    TIKLO_MEMBER(ErrForceEndYn),       TIKLO_MEMBER(NocvmYN),               TIKLO_MEMBER(DongleBaudRate),
    TIKLO_MEMBER(SignpadVanCorpCode),
};
#undef TIKLO_MEMBER

// A function-local static: it is constructed on the first call and is the one instance for the
// whole process.
PaymentValues& Payment() {
  static PaymentValues values;
  return values;
}

}  // namespace tiklo::gateway
