/*
 * Holds static tables of the server exchange types and of the stages that send them, with linear
 * lookups over both. Each type row gives the endpoint path and the log lines that a send writes.
 * Each stage row lists the types its sender serves, along with its logging and parsing flags.
 */
#include "agent/server/ExchangeTypes.h"

#include <algorithm>

namespace tiklo::server {

const std::vector<ExchangeTypeRow> kExchangeTypes = {
    {kPosRegister, "POS_REGISTER", "/pos/v1/registration", "----------[등록 전문 시작]----------",
     "----------[등록 전문 시작]-----------", "[POS_REGISTER] Send Data : %s"},
    {kConfirmService, "CONFIRM_SERVICE", "/pos/v3/services", "----------[서비스 확인 전문 시작]----------",
     "----------[서비스 확인 전문 시작]-----------", "[CONFIRM_SERVICE] Send Data : %s"},
    {kCertification, "CERTIFICATION", "/auth/v1/authentication", "----------[인증 전문 시작]----------", nullptr,
     "[CERTIFICATION] Send Data : %s"},
    {kApproval, "APPROVAL", "/payment/v1/approval", "----------[승인 전문 시작]----------", nullptr,
     "[APPROVAL] Send Data : %s"},
    {kCancel, "CANCEL", "/payment/v1/cancel", "----------[승인 취소전문 시작]-----------", nullptr,
     "[CANCEL] Send Data : %s"},
    {kPayData, "PAY_DATA", "", "", nullptr, ""},
    {kBizNumberChange, "BIZNUMBER_CHANGE", "/pos/v1/getBizNumberChangeAllow",
     "----------[사업자번호 허용조회 전문 시작]----------", nullptr, "[BIZNUMBER_CHANGE] Send Data : %s"},
    {kDongleStatus, "DONGLE_STATUS", "/pos/v1/dongleStatus", "----------[DONGLE STATUS 전문 시작]-----------", nullptr,
     "[DONGLE_STATUS] URL : [%s] Send Data : %s"},
};

// Used for types not found in kExchangeTypes, for which FindExchangeType returns nullptr.
const ExchangeTypeRow kUnknownExchange = {0, "NONE", "", "----------[미구분 전문 시작]----------", nullptr,
                                          "[NONE] Send Data : %s"};

// A linear scan that returns nullptr for any type not in the table, for example 305.
const ExchangeTypeRow* FindExchangeType(int type) {
  for (const auto& row : kExchangeTypes)
    if (row.type == type) return &row;
  return nullptr;
}

const std::vector<StageRow> kStages = {
    {Stage::Registration, "Registration", {kPosRegister, kConfirmService}, false, false, false},
    {Stage::Home, "Home", {kPosRegister, kConfirmService, kCertification, kBizNumberChange}, false, true, false},
    {Stage::Barcode, "Barcode", {kCertification}, false, false, false},
    {Stage::CardTag, "CardTag", {kCertification, kApproval, kCancel, kDongleStatus}, true, false, false},
    {Stage::Confirm, "Confirm", {kApproval, kCancel}, false, false, true},
};

// Every Stage value currently has a row; an unlisted stage would get the Registration row.
const StageRow& StageInfo(Stage stage) {
  for (const auto& row : kStages)
    if (row.stage == stage) return row;
  return kStages.front();
}

// For example, StageServes(Stage::Barcode, kApproval) is false, because Barcode serves only
// kCertification.
bool StageServes(Stage stage, int type) {
  const auto& types = StageInfo(stage).types;
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace tiklo::server
