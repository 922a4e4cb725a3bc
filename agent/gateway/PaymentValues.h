#pragma once
// The payment parameters of the last "TikloRun" request, kept process-wide for
// the payment flow, the screens, the server messages and the sign pad.
#include <string>
#include <vector>

namespace tiklo::gateway {

struct PaymentValues {
  std::string TotalAmount;
  std::string TotalTaxfreeAmount;
  std::string TotalTaxableAmount;
  std::string TotalVatAmount;
  std::string TotalServiceAmount;
  std::string RegistrationNumber;
  std::string VanCode;
  std::string VanPosId;
  std::string ProductName;
  std::string ProductList;
  std::string ProductListFieldCount;
  std::string TradeMethod;
  std::string TradeNo;
  std::string PaymentMethodCode;
  std::string ApprovalNo;
  std::string ApprovalDatetime;
  std::string ApprovalAmount;
  std::string InstallmentPeriod;
  std::string ServiceType;
  std::string PointAmt;
  std::string CouponAmt;
  std::string ApprovalCompanyCode;
  std::string ApprovalCompanyName;
  std::string KtcCertNo;
  std::string AutoPosRegisterYN;
  std::string SignpadYN;
  std::string BarcodeScannerType;
  std::string TouchMode;
  std::string SendNetworkCancelYN;
  std::string SignPadComPort;
  std::string SignPadBaudRate;
  std::string SignPadParity;
  std::string SignPadDataBit;
  std::string SignPadStopBit;
  std::string BarcodeComPort;
  std::string BarcodeBaudRate;
  std::string BarcodeParity;
  std::string BarcodeDataBit;
  std::string BarcodeStopBit;
  std::string ErrEndPopYN;
  std::string ReqWinHandle;
  std::string AsyncRunYN;
  std::string SignEventUseYN;
  std::string SignPadWorkKey;
  std::string SignPadKeyIndex;
  std::string MerchantCode;
  std::string PosEntryMode;
  std::string ErrorPopMent;
  std::string PointPopMent;
  std::string ConfirmPopMent;
  std::string MerchantPosNo;
  std::string ErrForceEndYn;
  std::string NocvmYN;
  std::string DongleBaudRate;
  std::string SignpadVanCorpCode;

  // Kept across requests: only a non-empty member replaces them.
  std::string WindowTopMostYN;
  // Line speed of the dongle from the last non-empty DongleBaudRate; 0 until then.
  int dongleLineSpeed = 0;
};

// One member of the "TikloRun" request: its name and where it is kept.
struct PaymentMember {
  const char* name;
  std::string PaymentValues::*field;
};
// The payment members in the order they are read.
extern const std::vector<PaymentMember> kPaymentMembers;

// The values of this process.
PaymentValues& Payment();

}  // namespace tiklo::gateway
