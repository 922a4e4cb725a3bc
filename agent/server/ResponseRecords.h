/*
 * Declares one record type per server exchange, each holding that answer's fields as text and its
 * array fields as parallel string lists. The FillRecord overloads fill them from a parsed answer.
 * Every record except PayDataRecord derives from CommonResult, whose resultCode and message decide
 * success.
 */
#pragma once
// The answer records of each exchange type: the answer's fields as text and
// its array fields as string lists, filled from one table per type.
#include <json/json.h>

#include <string>
#include <vector>

#include "agent/server/JsonFields.h"

namespace tiklo::server {

using StringList = std::vector<std::string>;

// Succeeded and Empty are not opposites. For example, message "FAIL" with resultCode "12" is
// neither, and RegisterPos treats that case as a server error. Because resultCode is filled with
// the Integer kind, a missing one reads "0", so Empty then turns on the message.
struct CommonResult {
  std::string resultCode;  // integer as decimal text
  std::string message;
  // A call succeeded when message is "OK" and resultCode is "0".
  bool Succeeded() const { return message == "OK" && resultCode == "0"; }
  // No usable answer: message or resultCode empty.
  bool Empty() const { return message.empty() || resultCode.empty(); }
};

// RegisterPos keeps posTid and apiKey in the shop registration when the answer succeeds.
struct RegisterRecord : CommonResult {  // 300
  std::string posTid;
  std::string apiKey;
};

struct ServiceRecord : CommonResult {  // 301
  std::string posLogLevel;
  std::string enforceCancelYn;
  std::string bleDeviceName, bleMode, bleBeaconData, blePayData, blePayTxPowerLevel, bleBeaconTxPowerLevel,
      bleConnectionTimeout;
  // Parallel lists: item i of each list in a group comes from the same element of its array,
  // tmoneyCenterList or services.
  StringList tmoneyCenterId, tmoneyFunctionCode;
  StringList serviceType, serviceName, merchantId, merchantName, available, order, subServiceType, subServiceName,
      commonUseAid, subAid;
};

struct AuthRecord : CommonResult {  // 302
  std::string tradeMethod, tradeRequestNo, tradeNo, authDatetime, merchantKey, businessName, merchantName;
  std::string productCode, productName, mainPaymentMethodCode;
  std::string tmoneyCommand, tmoneySamSequenceHexaValue, tmoneyTradeNo, blockKey, shortTradeRequestNo;
  // The payMethod lists come from paymentMethodList and the result lists from approvalResultList;
  // their amounts are six-decimal text.
  StringList payMethodCode, payMethodName, payMethodMaxAmount, payMethodMinAmount, payMethodConditionDiscountAmount,
      payMethodRestPointAmount, payMethodApprovalCompanyCode, payMethodApprovalCompanyName, payMethodApprovalCardNo;
  StringList resultApprovalNo, resultApprovalDatetime, resultApprovalCompanyCode, resultApprovalCompanyName,
      resultPaymentMethodName, resultPaymentMethodCode, resultApprovalCardNo, resultSourcePaymentMethdCode,
      resultInstallmentPeriod, resultApprovalAmount;
  std::string membershipYN, membershipNo, subServiceType, subServiceName;
};

struct ApprovalRecord : CommonResult {  // 303
  std::string sourceResultCode, sourceMessage;
  std::string tradeNo, tradeDatetime;
  std::string totalTaxfreeAmount, totalTaxableAmount, totalVatAmount, totalServiceAmount;
  std::string cardMerchantNo, buyCompanyName, buyCompanyCode, buyTypeName, oneCardType, oneCardTypeName, nocvmYN;
  std::string acmPoint, acmUsablePoint, acmCumulationPoint;
  std::string membershipCardNo;
  Json::Value approvalResultList;  // kept whole
  // One item per approvalResultList element, in array order, read from the same array that
  // approvalResultList holds.
  StringList paymentMethodCode, paymentMethodName, approvalNo, approvalDatetime, approvalCompanyCode,
      approvalCompanyName, vanApprovalCompanyCode, vanApprovalCompanyName, approvalCardNo, sourcePaymentMethdCode,
      approvalAmount;
};

struct CancelRecord : CommonResult {  // 304
  std::string sourceResultCode, sourceMessage;
  std::string tradeNo, tradeDatetime;
  std::string totalTaxfreeAmount, totalTaxableAmount, totalVatAmount, totalServiceAmount;
  std::string cardMerchantNo, buyCompanyName, buyCompanyCode, buyTypeName, nocvmYN;
  std::string membershipCardNo;
  // One item per cancelResultList element, in array order; cancelAmount is six-decimal text.
  StringList cancelAmount, cancelDatetime, paymentMethodName, paymentMethodCode, sourcePaymentMethdCode;
};

// Has no CommonResult base, so there is no result code or Succeeded check for it.
struct PayDataRecord {  // 306, local text
  std::string otc, uuid, type;
};

struct BizNumberRecord : CommonResult {  // 307
  std::string bizNumberChangeAllow;
};

// Fill a record from a parsed answer (the record is reset first).
void FillRecord(const Json::Value& root, RegisterRecord& r);
void FillRecord(const Json::Value& root, ServiceRecord& r);
void FillRecord(const Json::Value& root, AuthRecord& r);
void FillRecord(const Json::Value& root, ApprovalRecord& r);
void FillRecord(const Json::Value& root, CancelRecord& r);
void FillRecord(const Json::Value& root, PayDataRecord& r);
void FillRecord(const Json::Value& root, BizNumberRecord& r);

}  // namespace tiklo::server
