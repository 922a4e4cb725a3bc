/*
 * Reads one POS request's JSON text into the shared record. Every read goes through ReadRoot,
 * which keeps the raw text and the parsed root, and then copies a fixed set of members by index
 * into fields_; the ParseX methods differ only in which index set they use. Parse also runs
 * Extract, which for a "TikloRun" command fills the payment values and derives their defaults.
 * Reads check every needed member before writing any, so a failed read leaves its fields empty and
 * the payment values unchanged.
 */
#include "agent/gateway/PosRequest.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "agent/gateway/JsonText.h"
#include "agent/gateway/LogMasking.h"
#include "common/SimpleLog.h"

namespace tiklo::gateway {

// Order must match the RequestField enum: entry i is the JSON name of field i.
const std::array<const char*, kRequestFieldCount> kRequestFieldNames = {
    "Cmd",      "TikloTRID", "interfaceVersion", "TikloMode",  "Barcode", "SignData",         "SignLen",
    "Result",   "SignPath",  "SignEtc",          "resultCode", "message", "sourceResultCode", "sourceMessage",
};

namespace {
// Index sets per read; each ParseX clears and fills only its own set, so fields outside it keep
// values from earlier reads.
constexpr std::array<int, 3> kHeaderFields = {kFieldCmd, kFieldTikloTRID, kFieldTikloMode};
constexpr std::array<int, 4> kRequestFields = {kFieldCmd, kFieldTikloTRID, kFieldTikloMode, kFieldInterfaceVersion};
constexpr std::array<int, 4> kBarcodeFields = {kFieldCmd, kFieldTikloTRID, kFieldTikloMode, kFieldBarcode};
constexpr std::array<int, 8> kSignFields = {kFieldCmd,    kFieldTikloTRID, kFieldTikloMode, kFieldSignData,
                                            kFieldSignLen, kFieldResult,   kFieldSignPath,  kFieldSignEtc};
// No Cmd or TRID here: the network-cancel answer fills only indexes 10 to 13.
constexpr std::array<int, 4> kNetCancelFields = {kFieldResultCode, kFieldMessage, kFieldSourceResultCode,
                                                 kFieldSourceMessage};
// A non-empty KtcCertNo shorter than this is padded with '#' to exactly this size; e.g. 20 bytes
// get 12 '#' appended. Longer values are kept as they are.
constexpr size_t kKtcCertBytes = 32;
constexpr const char* kRunCommand = "TikloRun";
}  // namespace

// Out-of-range indexes give an empty string instead of reading outside fields_.
std::string CPosRequest::GetField(int index) const {
  if (index < 0 || index >= kRequestFieldCount) return {};
  return fields_[index];
}

void CPosRequest::Fail(const std::string& why) {
  TLOG(LOG_DEBUG, "PARSING FAIL MGS : [%s]", why.c_str());
  TLOG(LOG_ERROR, "JsonReadData FAIL");
}

// lastText_ is set even when parsing fails, so LastText always shows the last text received. A
// parse failure resets root_ to null, while a non-object keeps the parsed value in root_.
bool CPosRequest::ReadRoot(const std::string& text) {
  lastText_ = text;
  if (Log().Enabled(LOG_DEBUG)) TLOG(LOG_DEBUG, "RECV_DATA : [%s]", MaskSecrets(text).c_str());
  std::string error;
  Json::Value root;
  if (!ReadJson(text, &root, &error)) {
    root_ = Json::Value();
    Fail(error);
    return false;
  }
  root_ = std::move(root);
  if (!root_.isObject()) {
    Fail("the request is not a JSON object");
    return false;
  }
  return true;
}

// Indexes must be valid RequestField values; they are not range-checked here.
void CPosRequest::ClearFields(const int* indexes, size_t count) {
  for (size_t i = 0; i < count; ++i) fields_[indexes[i]].clear();
}

bool CPosRequest::ReadInto(const int* indexes, size_t count) {
  // Check every member first, so that an unreadable request changes nothing.
  for (size_t i = 0; i < count; ++i) {
    if (!MemberText(root_, kRequestFieldNames[indexes[i]])) {
      Fail(std::string("member ") + kRequestFieldNames[indexes[i]] + " is not text");
      ClearFields(indexes, count);
      return false;
    }
  }
  for (size_t i = 0; i < count; ++i) fields_[indexes[i]] = *MemberText(root_, kRequestFieldNames[indexes[i]]);
  return true;
}

// Any failure clears the whole index set, so callers never see a half-read request.
template <size_t N>
int CPosRequest::ReadFields(const std::string& text, const std::array<int, N>& indexes) {
  if (!ReadRoot(text)) {
    ClearFields(indexes.data(), N);
    return 0;
  }
  return ReadInto(indexes.data(), N) ? 1 : 0;
}

// On failure only the four fields of a full read are cleared; payment values are left as Extract
// found them.
int CPosRequest::Parse(const std::string& text) {
  if (!ReadRoot(text) || !Extract()) {
    ClearFields(kRequestFields.data(), kRequestFields.size());
    return 0;
  }
  return 1;
}

bool CPosRequest::Extract() {
  // A missing or non-text Cmd reads as "", so the request is not treated as a run.
  const bool run = MemberText(root_, "Cmd").value_or("") == kRunCommand;
  // Refuse the whole request before anything changes when a member it needs is not text.
  const char* bad = nullptr;
  if (run) {
    // Every member is checked; only the last unreadable name is reported.
    for (const auto& m : kPaymentMembers)
      if (!MemberText(root_, m.name)) bad = m.name;
  }
  // WindowTopMostYN must be readable for every full request, not only for runs.
  if (!MemberText(root_, "WindowTopMostYN")) bad = "WindowTopMostYN";
  if (bad) {
    Fail(std::string("member ") + bad + " is not text");
    return false;
  }
  if (!ReadInto(kRequestFields.data(), kRequestFields.size())) return false;

  if (run) {
    PaymentValues& p = payment_;
    for (const auto& m : kPaymentMembers) p.*(m.field) = *MemberText(root_, m.name);
    if (!p.DongleBaudRate.empty()) {
      // Decimal value as atoi reads it, kept within int.
      long speed = std::strtol(p.DongleBaudRate.c_str(), nullptr, 10);
      p.dongleLineSpeed = static_cast<int>(std::clamp<long>(speed, INT_MIN, INT_MAX));
    }
    // With no VAN corp code for the sign pad, the general VanCode is used.
    if (p.SignpadVanCorpCode.empty()) p.SignpadVanCorpCode = p.VanCode;
    if (!p.KtcCertNo.empty() && p.KtcCertNo.size() < kKtcCertBytes) p.KtcCertNo.resize(kKtcCertBytes, '#');
    // Assigned through temporaries: GCC 12 warns falsely on a literal here.
    if (p.ProductListFieldCount.empty()) p.ProductListFieldCount = std::string("4");
    // Sign events are switched off unless the run is asynchronous.
    if (p.AsyncRunYN != "Y") p.SignEventUseYN = std::string("N");
  }
  std::optional<std::string> topMost = MemberText(root_, "WindowTopMostYN");
  // Applies to any full request, not only runs, and only a non-empty value replaces the stored
  // one.
  if (topMost && !topMost->empty()) payment_.WindowTopMostYN.swap(*topMost);
  return true;
}

int CPosRequest::ParseHeader(const std::string& text) { return ReadFields(text, kHeaderFields); }
int CPosRequest::ParseBarcode(const std::string& text) { return ReadFields(text, kBarcodeFields); }
int CPosRequest::ParseSign(const std::string& text) { return ReadFields(text, kSignFields); }
int CPosRequest::ParseNetCancelAnswer(const std::string& text) { return ReadFields(text, kNetCancelFields); }

}  // namespace tiklo::gateway
