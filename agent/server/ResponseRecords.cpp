/*
 * Turns a parsed server answer into the typed record of its exchange. Each record type has a
 * static table of rows, and each row pairs a field path and text kind with a pointer to the record
 * member it fills. FillRecord picks the table by overload, and Fill walks it after resetting the
 * record. Rows with a plain path fill a string member through FieldText; rows with an array path
 * fill a StringList through FieldList. Every table except the pay-data one starts with the common
 * resultCode and message rows.
 */
#include "agent/server/ResponseRecords.h"

namespace tiklo::server {

namespace {
using K = FieldKind;

// One table row: the JSON path, the kind that turns its value into text, and exactly one member
// pointer set. The text pointer is used for a single field and the list pointer for an array path.
// The other pointer stays null, which is how Fill tells the two apart.
template <class R>
struct Row {
  const char* path;
  FieldKind kind;
  std::string R::*text = nullptr;
  StringList R::*list = nullptr;
};

// Builds a row that fills a string member; its list pointer stays null.
template <class R>
Row<R> T(const char* path, FieldKind kind, std::string R::*member) {
  return Row<R>{path, kind, member, nullptr};
}
// Builds a row that fills a StringList member from an array path; its text pointer stays null.
template <class R>
Row<R> L(const char* path, FieldKind kind, StringList R::*member) {
  return Row<R>{path, kind, nullptr, member};
}

// Fills one record from one table. The record is replaced by a default one first, so members with
// no row keep their defaults and nothing survives from an earlier answer. Rows are applied in
// table order.
template <class R>
void Fill(const Json::Value& root, R& record, const std::vector<Row<R>>& rows) {
  record = R{};
  for (const auto& row : rows) {
    // A missing key gives the kind's empty value ("" for String, "0" for Integer), so every text
    // member with a row is set. A text row on an array path would instead hold the whole list form
    // "<count>|v1|...|".
    if (row.text) record.*row.text = FieldText(root, row.path, row.kind);
    // Lists straight from the array: an item holding "|" stays whole.
    if (row.list) record.*row.list = FieldList(root, row.path, row.kind);
  }
}

// The rows shared by every CommonResult-based record. resultCode is read as an Integer, so a
// numeric 0 in the answer becomes the text "0" that Succeeded compares against.
template <class R>
std::vector<Row<R>> Common() {
  return {T<R>("resultCode", K::Integer, &R::resultCode), T<R>("message", K::String, &R::message)};
}

// Appends the type's own rows after the given ones. Taking the rows by value lets each table start
// from its own copy of Common.
template <class R>
std::vector<Row<R>> With(std::vector<Row<R>> rows, std::initializer_list<Row<R>> more) {
  rows.insert(rows.end(), more);
  return rows;
}

using RR = RegisterRecord;
// Example: {"resultCode":0,"message":"OK","result":{"posTid":"P1","apiKey":"K"}} gives resultCode
// "0", message "OK", posTid "P1" and apiKey "K". Without "result", both of the last two are "".
const std::vector<Row<RR>> kRegisterRows = With(Common<RR>(), {
    T<RR>("result.posTid", K::String, &RR::posTid),
    T<RR>("result.apiKey", K::String, &RR::apiKey),
});

using SR = ServiceRecord;
// Lists read from the same array are parallel, because FieldList gives one item per element: item
// i of serviceType, serviceName, available and the rest all describe services[i]. An element
// without "available" still yields "false", so the lists keep the same length.
const std::vector<Row<SR>> kServiceRows = With(Common<SR>(), {
    T<SR>("result.posLogLevel", K::String, &SR::posLogLevel),
    T<SR>("result.enforceCancelYn", K::String, &SR::enforceCancelYn),
    T<SR>("result.bleData.deviceName", K::String, &SR::bleDeviceName),
    T<SR>("result.bleData.bleMode", K::String, &SR::bleMode),
    T<SR>("result.bleData.beaconData", K::String, &SR::bleBeaconData),
    T<SR>("result.bleData.payData", K::String, &SR::blePayData),
    T<SR>("result.bleData.payTxPowerLevel", K::String, &SR::blePayTxPowerLevel),
    T<SR>("result.bleData.beaconTxPowerLevel", K::String, &SR::bleBeaconTxPowerLevel),
    T<SR>("result.bleData.connectionTimeout", K::String, &SR::bleConnectionTimeout),
    L<SR>("result.tmoneyCenterList[].centerId", K::String, &SR::tmoneyCenterId),
    L<SR>("result.tmoneyCenterList[].functionCode", K::String, &SR::tmoneyFunctionCode),
    L<SR>("result.services[].serviceType", K::String, &SR::serviceType),
    L<SR>("result.services[].serviceName", K::String, &SR::serviceName),
    L<SR>("result.services[].merchantId", K::String, &SR::merchantId),
    L<SR>("result.services[].merchantName", K::String, &SR::merchantName),
    L<SR>("result.services[].available", K::Boolean, &SR::available),
    L<SR>("result.services[].order", K::Integer, &SR::order),
    L<SR>("result.services[].subServiceType", K::String, &SR::subServiceType),
    L<SR>("result.services[].subServiceName", K::String, &SR::subServiceName),
    L<SR>("result.services[].commonUseAid", K::String, &SR::commonUseAid),
    L<SR>("result.services[].subAid", K::String, &SR::subAid),
});

using AR = AuthRecord;
// Amounts in paymentMethodList and approvalResultList use Number6, so 1500 becomes "1500.000000".
// The scalar rows read single values under "result" and "result.extras", and the membership rows
// come last.
const std::vector<Row<AR>> kAuthRows = With(Common<AR>(), {
    T<AR>("result.tradeMethod", K::String, &AR::tradeMethod),
    T<AR>("result.tradeRequestNo", K::String, &AR::tradeRequestNo),
    T<AR>("result.tradeNo", K::String, &AR::tradeNo),
    T<AR>("result.authDatetime", K::String, &AR::authDatetime),
    T<AR>("result.merchantKey", K::String, &AR::merchantKey),
    T<AR>("result.businessName", K::String, &AR::businessName),
    T<AR>("result.merchantName", K::String, &AR::merchantName),
    T<AR>("result.productCode", K::String, &AR::productCode),
    T<AR>("result.productName", K::String, &AR::productName),
    T<AR>("result.mainPaymentMethodCode", K::String, &AR::mainPaymentMethodCode),
    T<AR>("result.extras.tmoneyCommand", K::String, &AR::tmoneyCommand),
    T<AR>("result.extras.tmoneySamSequenceHexaValue", K::String, &AR::tmoneySamSequenceHexaValue),
    T<AR>("result.extras.tmoneyTradeNo", K::String, &AR::tmoneyTradeNo),
    T<AR>("result.extras.blockKey", K::String, &AR::blockKey),
    T<AR>("result.extras.shortTradeRequestNo", K::String, &AR::shortTradeRequestNo),
    L<AR>("result.paymentMethodList[].code", K::String, &AR::payMethodCode),
    L<AR>("result.paymentMethodList[].name", K::String, &AR::payMethodName),
    L<AR>("result.paymentMethodList[].maxAmount", K::Number6, &AR::payMethodMaxAmount),
    L<AR>("result.paymentMethodList[].minAmount", K::Number6, &AR::payMethodMinAmount),
    L<AR>("result.paymentMethodList[].conditionDiscountAmount", K::Number6, &AR::payMethodConditionDiscountAmount),
    L<AR>("result.paymentMethodList[].restPointAmount", K::Number6, &AR::payMethodRestPointAmount),
    L<AR>("result.paymentMethodList[].approvalCompanyCode", K::String, &AR::payMethodApprovalCompanyCode),
    L<AR>("result.paymentMethodList[].approvalCompanyName", K::String, &AR::payMethodApprovalCompanyName),
    L<AR>("result.paymentMethodList[].approvalCardNo", K::String, &AR::payMethodApprovalCardNo),
    L<AR>("result.approvalResultList[].approvalNo", K::String, &AR::resultApprovalNo),
    L<AR>("result.approvalResultList[].approvalDatetime", K::String, &AR::resultApprovalDatetime),
    L<AR>("result.approvalResultList[].approvalCompanyCode", K::String, &AR::resultApprovalCompanyCode),
    L<AR>("result.approvalResultList[].approvalCompanyName", K::String, &AR::resultApprovalCompanyName),
    L<AR>("result.approvalResultList[].paymentMethodName", K::String, &AR::resultPaymentMethodName),
    L<AR>("result.approvalResultList[].paymentMethodCode", K::String, &AR::resultPaymentMethodCode),
    L<AR>("result.approvalResultList[].approvalCardNo", K::String, &AR::resultApprovalCardNo),
    L<AR>("result.approvalResultList[].sourcePaymentMethdCode", K::String, &AR::resultSourcePaymentMethdCode),
    L<AR>("result.approvalResultList[].installmentPeriod", K::String, &AR::resultInstallmentPeriod),
    L<AR>("result.approvalResultList[].approvalAmount", K::Number6, &AR::resultApprovalAmount),
    T<AR>("result.membershipYN", K::String, &AR::membershipYN),
    T<AR>("result.membershipNo", K::String, &AR::membershipNo),
    T<AR>("result.subServiceType", K::String, &AR::subServiceType),
    T<AR>("result.subServiceName", K::String, &AR::subServiceName),
});

using PR = ApprovalRecord;
// sourceResultCode and sourceMessage are read at the top level, beside resultCode, not under
// "result". The totals use Number1, so 1000 becomes "1000.0", while point and per-method amounts
// use Number6.
const std::vector<Row<PR>> kApprovalRows = With(Common<PR>(), {
    T<PR>("sourceResultCode", K::String, &PR::sourceResultCode),
    T<PR>("sourceMessage", K::String, &PR::sourceMessage),
    T<PR>("result.tradeNo", K::String, &PR::tradeNo),
    T<PR>("result.tradeDatetime", K::String, &PR::tradeDatetime),
    T<PR>("result.totalTaxfreeAmount", K::Number1, &PR::totalTaxfreeAmount),
    T<PR>("result.totalTaxableAmount", K::Number1, &PR::totalTaxableAmount),
    T<PR>("result.totalVatAmount", K::Number1, &PR::totalVatAmount),
    T<PR>("result.totalServiceAmount", K::Number1, &PR::totalServiceAmount),
    T<PR>("result.extras.cardMerchantNo", K::String, &PR::cardMerchantNo),
    T<PR>("result.extras.buyCompanyName", K::String, &PR::buyCompanyName),
    T<PR>("result.extras.buyCompanyCode", K::String, &PR::buyCompanyCode),
    T<PR>("result.extras.buyTypeName", K::String, &PR::buyTypeName),
    T<PR>("result.extras.oneCardType", K::String, &PR::oneCardType),
    T<PR>("result.extras.oneCardTypeName", K::String, &PR::oneCardTypeName),
    T<PR>("result.extras.nocvmYN", K::String, &PR::nocvmYN),
    T<PR>("result.extras.acmPoint", K::Number6, &PR::acmPoint),
    T<PR>("result.extras.acmUsablePoint", K::Number6, &PR::acmUsablePoint),
    T<PR>("result.extras.acmCumulationPoint", K::Number6, &PR::acmCumulationPoint),
    T<PR>("result.membershipCardNo", K::String, &PR::membershipCardNo),
    L<PR>("result.approvalResultList[].paymentMethodCode", K::String, &PR::paymentMethodCode),
    L<PR>("result.approvalResultList[].paymentMethodName", K::String, &PR::paymentMethodName),
    L<PR>("result.approvalResultList[].approvalNo", K::String, &PR::approvalNo),
    L<PR>("result.approvalResultList[].approvalDatetime", K::String, &PR::approvalDatetime),
    L<PR>("result.approvalResultList[].approvalCompanyCode", K::String, &PR::approvalCompanyCode),
    L<PR>("result.approvalResultList[].approvalCompanyName", K::String, &PR::approvalCompanyName),
    L<PR>("result.approvalResultList[].vanApprovalCompanyCode", K::String, &PR::vanApprovalCompanyCode),
    L<PR>("result.approvalResultList[].vanApprovalCompanyName", K::String, &PR::vanApprovalCompanyName),
    L<PR>("result.approvalResultList[].approvalCardNo", K::String, &PR::approvalCardNo),
    L<PR>("result.approvalResultList[].sourcePaymentMethdCode", K::String, &PR::sourcePaymentMethdCode),
    L<PR>("result.approvalResultList[].approvalAmount", K::Number6, &PR::approvalAmount),
});

using CR = CancelRecord;
// Same layout as the approval rows, with cancelResultList in place of approvalResultList and no
// point or oneCard rows.
const std::vector<Row<CR>> kCancelRows = With(Common<CR>(), {
    T<CR>("sourceResultCode", K::String, &CR::sourceResultCode),
    T<CR>("sourceMessage", K::String, &CR::sourceMessage),
    T<CR>("result.tradeNo", K::String, &CR::tradeNo),
    T<CR>("result.tradeDatetime", K::String, &CR::tradeDatetime),
    T<CR>("result.totalTaxfreeAmount", K::Number1, &CR::totalTaxfreeAmount),
    T<CR>("result.totalTaxableAmount", K::Number1, &CR::totalTaxableAmount),
    T<CR>("result.totalVatAmount", K::Number1, &CR::totalVatAmount),
    T<CR>("result.totalServiceAmount", K::Number1, &CR::totalServiceAmount),
    T<CR>("result.extras.cardMerchantNo", K::String, &CR::cardMerchantNo),
    T<CR>("result.extras.buyCompanyName", K::String, &CR::buyCompanyName),
    T<CR>("result.extras.buyCompanyCode", K::String, &CR::buyCompanyCode),
    T<CR>("result.extras.buyTypeName", K::String, &CR::buyTypeName),
    T<CR>("result.extras.nocvmYN", K::String, &CR::nocvmYN),
    T<CR>("result.membershipCardNo", K::String, &CR::membershipCardNo),
    L<CR>("result.cancelResultList[].cancelAmount", K::Number6, &CR::cancelAmount),
    L<CR>("result.cancelResultList[].cancelDatetime", K::String, &CR::cancelDatetime),
    L<CR>("result.cancelResultList[].paymentMethodName", K::String, &CR::paymentMethodName),
    L<CR>("result.cancelResultList[].paymentMethodCode", K::String, &CR::paymentMethodCode),
    L<CR>("result.cancelResultList[].sourcePaymentMethdCode", K::String, &CR::sourcePaymentMethdCode),
});

using DR = PayDataRecord;
// No common rows here: PayDataRecord has no resultCode or message, and its three fields sit at the
// top level.
const std::vector<Row<DR>> kPayDataRows = {
    T<DR>("otc", K::String, &DR::otc),
    T<DR>("uuid", K::String, &DR::uuid),
    T<DR>("type", K::String, &DR::type),
};

using BR = BizNumberRecord;
// One answer field besides the common pair, read under "result" as a String.
const std::vector<Row<BR>> kBizNumberRows = With(Common<BR>(), {
    T<BR>("result.bizNumberChangeAllow", K::String, &BR::bizNumberChangeAllow),
});
}  // namespace

// Each overload only chooses the table for its record type, so a new record type needs both a
// table and an overload.
void FillRecord(const Json::Value& root, RegisterRecord& r) { Fill(root, r, kRegisterRows); }
void FillRecord(const Json::Value& root, ServiceRecord& r) { Fill(root, r, kServiceRows); }
void FillRecord(const Json::Value& root, AuthRecord& r) { Fill(root, r, kAuthRows); }
// Besides the string lists, the approval record also keeps the approvalResultList array node
// itself.
void FillRecord(const Json::Value& root, ApprovalRecord& r) {
  Fill(root, r, kApprovalRows);
  // This assignment runs after Fill because Fill's reset would otherwise clear it; a missing array
  // leaves the null value.
  r.approvalResultList = ResultArray(root, "approvalResultList");
}
void FillRecord(const Json::Value& root, CancelRecord& r) { Fill(root, r, kCancelRows); }
void FillRecord(const Json::Value& root, PayDataRecord& r) { Fill(root, r, kPayDataRows); }
void FillRecord(const Json::Value& root, BizNumberRecord& r) { Fill(root, r, kBizNumberRows); }

}  // namespace tiklo::server
