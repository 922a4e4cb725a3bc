/*
 * Simulates the payment server's endpoints for POS terminals over an in-memory store of registered
 * terminals, trades and approval numbers. Each public endpoint method takes the request JSON,
 * locks the one mutex for the whole call, checks fields and, for signed calls, the HMAC signature
 * through CheckSigned, then updates the maps and builds an answer with OkAnswer or ErrorAnswer. A
 * trade goes through Authenticate, which creates it as AUTHENTICATED, then Approve, which marks it
 * APPROVED and indexes its first approval number, then Cancel or NetworkCancel. All generated
 * identifiers come from one shared counter, so numbers of different kinds interleave.
 */
#include "sim/payserver/SimState.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <ctime>

namespace tiklo::sim {

namespace {
// A non-object request or a missing or non-string member yields an empty string, so later checks
// treat an absent field like an empty one.
std::string Str(const Json::Value& v, const char* key) {
  const Json::Value& m = v.isObject() ? v[key] : Json::Value::nullSingleton();
  return m.isString() ? m.asString() : std::string();
}

// Accepts integers, doubles (truncated toward zero) and numeric strings; a string that is not a
// number, or any other type or missing key, gives 0.
long long Int(const Json::Value& v, const char* key) {
  const Json::Value& m = v.isObject() ? v[key] : Json::Value::nullSingleton();
  if (m.isInt64() || m.isUInt64()) return m.asInt64();
  if (m.isDouble()) return static_cast<long long>(m.asDouble());
  if (m.isString()) return std::atoll(m.asCString());
  return 0;
}

// Local time as 14 digits, yyyyMMddHHmmss, for example 20240102030405; the 20-byte buffer leaves
// room for the terminating NUL.
std::string Now14() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[20];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// Returns two hex digits per random byte, so RandomHex(24) gives a 48-character string; the result
// of RAND_bytes is not checked.
std::string RandomHex(int bytes) {
  unsigned char b[64];
  RAND_bytes(b, bytes);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

// The empty string is rejected explicitly, because the loop alone would accept it.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Any code other than "10" and "20", including an empty one, falls back to the credit-card name.
const char* MethodName(const std::string& code) {
  if (code == "10") return "티클로포인트";
  if (code == "20") return "티클로쿠폰";
  return "신용카드";
}

// Every method shares the same fixed minimum, discount and card fields; only code, name, maximum
// and rest amount vary.
Json::Value PaymentMethod(const char* code, const char* name, double maxAmount, double rest) {
  Json::Value m;
  m["code"] = code;
  m["name"] = name;
  m["maxAmount"] = maxAmount;
  m["minAmount"] = 0.0;
  m["conditionDiscountAmount"] = 0.0;
  m["restPointAmount"] = rest;
  m["approvalCompanyCode"] = "01";
  m["approvalCompanyName"] = "시뮬카드";
  m["approvalCardNo"] = "1234-56**-****-7890";
  return m;
}
}  // namespace

// The message is pinCode followed directly by posTid with no separator, so the client must
// concatenate in the same order.
std::string SimSignature(const std::string& apiKey, const std::string& pinCode, const std::string& posTid) {
  std::string message = pinCode + posTid;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  HMAC(EVP_sha256(), apiKey.data(), static_cast<int>(apiKey.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &macLen);
  // Base64 needs 4 characters per started 3 bytes, plus one for the NUL that EVP_EncodeBlock
  // writes; for a 32-byte SHA-256 MAC that is 4 * 11 + 1 = 45 bytes, and the resize to the
  // returned 44 drops the NUL.
  std::string out(4 * ((macLen + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(macLen));
  out.resize(n);
  return out;
}

Json::Value OkAnswer(const Json::Value& result) {
  Json::Value a;
  a["resultCode"] = 0;
  a["message"] = "OK";
  a["result"] = result;
  return a;
}

Json::Value ErrorAnswer(int code, const std::string& message) {
  Json::Value a;
  a["resultCode"] = code;
  a["message"] = message;
  return a;
}

// Not locked itself; every caller holds mutex_. The counter is pre-incremented and zero-padded to
// the given width after the prefix, so with counter_ at 4, Next("TK", 8) gives "TK00000005".
std::string SimState::Next(const char* prefix, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*lld", prefix, digits, ++counter_);
  return buf;
}

void SimState::AddPos(const SimPos& pos) {
  std::lock_guard<std::mutex> lock(mutex_);
  pos_[pos.posTid] = pos;
}

std::optional<SimPos> SimState::FindPos(const std::string& posTid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pos_.find(posTid);
  if (it == pos_.end()) return std::nullopt;
  return it->second;
}

std::optional<SimTrade> SimState::FindTrade(const std::string& tradeRequestNo) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = trades_.find(tradeRequestNo);
  if (it == trades_.end()) return std::nullopt;
  return it->second;
}

std::optional<SimTrade> SimState::FindApproval(const std::string& approvalNo) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = approvals_.find(approvalNo);
  if (it == approvals_.end()) return std::nullopt;
  return trades_.at(it->second);
}

// An unknown terminal gives an empty string, the same as a terminal that reported an empty status.
std::string SimState::LastDongleStatus(const std::string& posTid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = dongleStatus_.find(posTid);
  return it == dongleStatus_.end() ? std::string() : it->second;
}

// Lists only selected fields: API keys and per-trade approval lists are left out, and entries come
// out in key order of the maps.
Json::Value SimState::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value out;
  out["pos"] = Json::Value(Json::arrayValue);
  for (const auto& [tid, p] : pos_) {
    Json::Value e;
    e["posTid"] = tid;
    e["registrationNumber"] = p.registrationNumber;
    e["vanPosTid"] = p.vanPosTid;
    out["pos"].append(e);
  }
  out["trades"] = Json::Value(Json::arrayValue);
  for (const auto& [no, t] : trades_) {
    Json::Value e;
    e["tradeRequestNo"] = no;
    e["status"] = t.status;
    e["approvalNo"] = t.approvalNo;
    e["totalAmount"] = static_cast<Json::Int64>(t.totalAmount);
    out["trades"].append(e);
  }
  return out;
}

// Reads pos_ without locking, so callers must already hold mutex_. The signature is recomputed
// from the stored key, the request's pinCode and the stored posTid; *pos is written only on
// success.
std::optional<Json::Value> SimState::CheckSigned(const Json::Value& req, SimPos* pos) const {
  auto it = pos_.find(Str(req, "posTid"));
  if (it == pos_.end()) return ErrorAnswer(2003, "등록되지 않은 단말기입니다");
  if (Str(req, "signature") != SimSignature(it->second.apiKey, Str(req, "pinCode"), it->second.posTid))
    return ErrorAnswer(2002, "서명 검증에 실패하였습니다");
  *pos = it->second;
  return std::nullopt;
}

// Validation runs before taking the lock since it touches no shared state; registrationNumber must
// be exactly 10 ASCII digits.
Json::Value SimState::Register(const Json::Value& req) {
  if (Str(req, "posType") != "POS") return ErrorAnswer(1003, "단말기 유형 오류");
  std::string regNo = Str(req, "registrationNumber");
  std::string van = Str(req, "vanPosTid");
  if (regNo.size() != 10 || !AllDigits(regNo)) return ErrorAnswer(1001, "사업자번호가 올바르지 않습니다");
  if (van.empty()) return ErrorAnswer(1002, "VAN 단말기번호가 없습니다");
  std::lock_guard<std::mutex> lock(mutex_);
  SimPos pos;
  // A terminal already registered for the same registration number and VAN terminal keeps its
  // posTid, so re-registering yields the same id with a new key.
  for (const auto& [tid, p] : pos_)
    if (p.registrationNumber == regNo && p.vanPosTid == van) pos = p;
  if (pos.posTid.empty()) pos.posTid = Next("TK", 8);
  pos.apiKey = RandomHex(24);  // a new key replaces the old one
  pos.registrationNumber = regNo;
  pos.vanPosTid = van;
  pos_[pos.posTid] = pos;
  Json::Value result;
  result["posTid"] = pos.posTid;
  result["apiKey"] = pos.apiKey;
  return OkAnswer(result);
}

// Unlike the signed endpoints, only the terminal id and registration number are checked here; the
// answer content is fixed except for the merchantId derived from posTid.
Json::Value SimState::Services(const Json::Value& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pos_.find(Str(req, "posTid"));
  if (it == pos_.end()) return ErrorAnswer(1100, "등록되지 않은 POS 입니다");
  if (it->second.registrationNumber != Str(req, "registrationNumber"))
    return ErrorAnswer(2001, "사업자번호가 일치하지 않습니다");
  Json::Value result;
  result["posLogLevel"] = "DEBUG";
  result["enforceCancelYn"] = "N";
  Json::Value ble;
  ble["deviceName"] = "TIKLO_SIM";
  ble["bleMode"] = "1";
  ble["beaconData"] = "0201061AFF4C000215";
  ble["payData"] = "SIMPAY";
  ble["payTxPowerLevel"] = "3";
  ble["beaconTxPowerLevel"] = "2";
  ble["connectionTimeout"] = "30";
  result["bleData"] = ble;
  Json::Value center;
  center["centerId"] = "99";
  center["functionCode"] = "01";
  result["tmoneyCenterList"].append(center);
  struct Row {
    const char *type, *name, *sub, *subName, *aid, *subAid;
    int order;
    bool available;
  };
  const Row rows[] = {
      {"TIKLO", "티클로페이", "TIKLO", "티클로", "D4100000030001", "D4100000030002", 1, true},
      {"TMONEY", "티머니", "TMONEY", "티머니", "", "", 2, true},
      {"ORVIL", "오르빌", "ORVIL", "오르빌카드", "D4100000040001", "", 10, true},
  };
  result["services"] = Json::Value(Json::arrayValue);
  for (const auto& r : rows) {
    Json::Value s;
    s["serviceType"] = r.type;
    s["serviceName"] = r.name;
    s["merchantId"] = "M" + it->second.posTid;
    s["merchantName"] = "시뮬레이터 상점";
    s["available"] = r.available;
    s["order"] = r.order;
    s["subServiceType"] = r.sub;
    s["subServiceName"] = r.subName;
    s["commonUseAid"] = r.aid;
    s["subAid"] = r.subAid;
    result["services"].append(s);
  }
  return OkAnswer(result);
}

// Answers Y when some registered terminal already uses this VAN terminal id under a different
// registration number, otherwise N, including when no terminal uses it.
Json::Value SimState::BizNumberChange(const Json::Value& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string van = Str(req, "vanPosTid");
  std::string allow = "N";
  for (const auto& [tid, p] : pos_)
    if (p.vanPosTid == van && p.registrationNumber != Str(req, "registrationNumber")) allow = "Y";
  Json::Value result;
  result["bizNumberChangeAllow"] = allow;
  return OkAnswer(result);
}

Json::Value SimState::Authenticate(const Json::Value& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPos pos;
  // Signature is checked before any other field, so an unknown terminal or bad signature wins over
  // every later error.
  if (auto err = CheckSigned(req, &pos)) return *err;
  if (pos.registrationNumber != Str(req, "registrationNumber")) return ErrorAnswer(2001, "사업자번호가 일치하지 않습니다");
  std::string tradeType = Str(req, "tradeType");
  if (tradeType != "APPROVAL" && tradeType != "CANCEL") return ErrorAnswer(3002, "거래 구분 오류");
  if (Str(req, "pinCode").empty()) return ErrorAnswer(3001, "결제 코드가 없습니다");
  const Json::Value& extras = req["extras"];
  std::string apiType = extras.isObject() ? Str(extras, "apiType") : std::string();
  SimTrade trade;
  // apiType "02" continues an earlier authentication of the same terminal: its tradeRequestNo and
  // tradeNo are kept and the remaining fields are overwritten below, resetting the status to
  // AUTHENTICATED.
  if (apiType == "02") {
    auto first = trades_.find(Str(req, "tradeRequestNo"));
    if (first == trades_.end() || first->second.posTid != pos.posTid) return ErrorAnswer(3004, "1차 인증 거래가 없습니다");
    trade = first->second;
  } else {
    trade.tradeRequestNo = Next("TR", 12);
    trade.tradeNo = Next("TN", 12);
  }
  trade.posTid = pos.posTid;
  trade.tradeType = tradeType;
  trade.pinCode = Str(req, "pinCode");
  trade.authDatetime = Now14();
  trade.totalAmount = Int(req, "totalAmount");
  trade.status = "AUTHENTICATED";

  Json::Value result;
  Json::Value approvals(Json::arrayValue);
  // A cancel authentication must name an approval whose trade is still APPROVED; its approval list
  // is echoed back. The check comes before the trade is stored, so a failed cancel leaves no trade
  // behind.
  if (tradeType == "CANCEL") {
    auto a = approvals_.find(Str(req, "approvalNo"));
    if (a == approvals_.end() || trades_[a->second].status != "APPROVED") return ErrorAnswer(3003, "원거래가 없습니다");
    approvals = trades_[a->second].approvalResultList;
  }
  trades_[trade.tradeRequestNo] = trade;
  result["tradeMethod"] = tradeType;
  result["tradeRequestNo"] = trade.tradeRequestNo;
  result["tradeNo"] = trade.tradeNo;
  result["authDatetime"] = trade.authDatetime;
  result["merchantKey"] = "MK" + pos.posTid;
  result["businessName"] = "시뮬레이터 상점";
  result["merchantName"] = "시뮬레이터 상점";
  result["productCode"] = "P001";
  result["productName"] = Str(req, "productName");
  result["mainPaymentMethodCode"] = "00";
  Json::Value ex;
  ex["tmoneyCommand"] = "";
  ex["tmoneySamSequenceHexaValue"] = "";
  ex["tmoneyTradeNo"] = "";
  // Only apiType "01" gets a block key, 16 hex characters from 8 random bytes.
  ex["blockKey"] = apiType == "01" ? RandomHex(8) : std::string();
  // Keeps the last six characters; a new number like "TR000000000007" (14 characters) gives
  // "000007".
  ex["shortTradeRequestNo"] = trade.tradeRequestNo.substr(trade.tradeRequestNo.size() - 6);
  result["extras"] = ex;
  double total = static_cast<double>(trade.totalAmount);
  result["paymentMethodList"].append(PaymentMethod("00", "신용카드", total, 0));
  result["paymentMethodList"].append(PaymentMethod("10", "티클로포인트", 5000, 5000));
  result["approvalResultList"] = approvals;
  result["membershipYN"] = "N";
  result["membershipNo"] = "";
  result["subServiceType"] = Str(req, "serviceType");
  result["subServiceName"] = "티클로";
  return OkAnswer(result);
}

// Only trades of this terminal that were authenticated as APPROVAL and are still AUTHENTICATED can
// be approved, which also rejects a second approval of the same trade.
Json::Value SimState::Approve(const Json::Value& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPos pos;
  if (auto err = CheckSigned(req, &pos)) return *err;
  auto it = trades_.find(Str(req, "tradeRequestNo"));
  if (it == trades_.end() || it->second.posTid != pos.posTid || it->second.tradeType != "APPROVAL")
    return ErrorAnswer(4001, "인증 거래가 없습니다");
  SimTrade& trade = it->second;
  if (trade.status != "AUTHENTICATED") return ErrorAnswer(4003, "이미 처리된 거래입니다");
  const Json::Value& targets = req["approvalTargetList"];
  if (!targets.isArray() || targets.empty()) return ErrorAnswer(4004, "승인 대상이 없습니다");
  long long sum = 0;
  // The target amounts must add up exactly to the request's totalAmount, for example 7000 + 3000
  // against 10000; this is not compared with the amount given at authentication.
  for (const auto& t : targets) sum += Int(t, "approvalAmount");
  if (sum != Int(req, "totalAmount")) return ErrorAnswer(4002, "금액이 일치하지 않습니다");

  std::string datetime = Now14();
  Json::Value list(Json::arrayValue);
  for (const auto& t : targets) {
    std::string code = Str(t, "paymentMethodCode");
    Json::Value e;
    e["paymentMethodCode"] = code;
    e["paymentMethodName"] = MethodName(code);
    // Each target gets its own 8-digit approval number from the shared counter, but only the first
    // one is indexed in approvals_ below, so only it can be used to cancel.
    e["approvalNo"] = Next("", 8);
    e["approvalDatetime"] = datetime;
    e["approvalAmount"] = static_cast<double>(Int(t, "approvalAmount"));
    e["approvalCompanyCode"] = "01";
    e["approvalCompanyName"] = "시뮬카드";
    e["vanApprovalCompanyCode"] = "V01";
    e["vanApprovalCompanyName"] = "시뮬VAN";
    e["approvalCardNo"] = "1234-56**-****-7890";
    e["sourcePaymentMethdCode"] = code;
    list.append(e);
  }
  trade.status = "APPROVED";
  trade.approvalNo = list[0]["approvalNo"].asString();
  trade.approvalDatetime = datetime;
  trade.approvedAmount = sum;
  trade.approvalResultList = list;
  approvals_[trade.approvalNo] = trade.tradeRequestNo;

  Json::Value result;
  result["tradeNo"] = trade.tradeNo;
  result["tradeDatetime"] = datetime;
  // Tax and service totals are echoed from the request when numeric, else 0.
  for (const char* k : {"totalTaxfreeAmount", "totalTaxableAmount", "totalVatAmount", "totalServiceAmount"})
    result[k] = req[k].isNumeric() ? req[k].asDouble() : 0.0;
  Json::Value ex;
  ex["cardMerchantNo"] = "CM0001";
  ex["buyCompanyName"] = "시뮬카드";
  ex["buyCompanyCode"] = "01";
  ex["buyTypeName"] = "신용";
  ex["oneCardType"] = "N";
  ex["oneCardTypeName"] = "";
  ex["nocvmYN"] = Str(req, "nocvmYN").empty() ? "N" : Str(req, "nocvmYN");
  ex["acmPoint"] = 10.0;
  ex["acmUsablePoint"] = 5000.0;
  ex["acmCumulationPoint"] = 5010.0;
  result["extras"] = ex;
  result["membershipCardNo"] = "";
  result["approvalResultList"] = list;
  Json::Value answer = OkAnswer(result);
  answer["sourceResultCode"] = "0000";
  answer["sourceMessage"] = "정상승인";
  return answer;
}

// Only the first cancel target is used; it must name the trade's first approval number, belong to
// this terminal and carry the full approved amount.
Json::Value SimState::Cancel(const Json::Value& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPos pos;
  if (auto err = CheckSigned(req, &pos)) return *err;
  const Json::Value& targets = req["cancelTargetList"];
  if (!targets.isArray() || targets.empty()) return ErrorAnswer(5004, "취소 대상이 없습니다");
  const Json::Value& target = targets[0];
  auto a = approvals_.find(Str(target, "approvalNo"));
  if (a == approvals_.end() || trades_[a->second].posTid != pos.posTid) return ErrorAnswer(5001, "원거래가 없습니다");
  SimTrade& original = trades_[a->second];
  if (original.status != "APPROVED") return ErrorAnswer(5003, "이미 취소된 거래입니다");
  // A partial amount is refused: 3000 against an approval of 10000 fails with 5002.
  if (Int(target, "approvalAmount") != original.approvedAmount) return ErrorAnswer(5002, "취소 금액이 일치하지 않습니다");
  original.status = "CANCELLED";
  std::string datetime = Now14();
  Json::Value result;
  result["tradeNo"] = original.tradeNo;
  result["tradeDatetime"] = datetime;
  for (const char* k : {"totalTaxfreeAmount", "totalTaxableAmount", "totalVatAmount", "totalServiceAmount"}) result[k] = 0.0;
  Json::Value ex;
  ex["cardMerchantNo"] = "CM0001";
  ex["buyCompanyName"] = "시뮬카드";
  ex["buyCompanyCode"] = "01";
  ex["buyTypeName"] = "신용";
  ex["nocvmYN"] = "N";
  result["extras"] = ex;
  result["membershipCardNo"] = "";
  // One cancel entry is produced per stored approval entry, so the whole trade is reversed
  // whatever the number of payment methods.
  for (const auto& e : original.approvalResultList) {
    Json::Value c;
    c["cancelAmount"] = e["approvalAmount"];
    c["cancelDatetime"] = datetime;
    c["paymentMethodName"] = e["paymentMethodName"];
    c["paymentMethodCode"] = e["paymentMethodCode"];
    c["sourcePaymentMethdCode"] = e["sourcePaymentMethdCode"];
    result["cancelResultList"].append(c);
  }
  Json::Value answer = OkAnswer(result);
  answer["sourceResultCode"] = "0000";
  answer["sourceMessage"] = "정상취소";
  return answer;
}

Json::Value SimState::NetworkCancel(const Json::Value& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPos pos;
  if (auto err = CheckSigned(req, &pos)) return *err;
  std::string no = Str(req, "tradeRequestNo");
  Json::Value result;
  result["tradeRequestNo"] = no;
  auto it = trades_.find(no);
  // Only an APPROVED trade of the calling terminal is reversed; an unknown, foreign, merely
  // authenticated or already cancelled trade leaves state unchanged.
  bool reversed = it != trades_.end() && it->second.posTid == pos.posTid && it->second.status == "APPROVED";
  if (reversed) it->second.status = "NETWORK_CANCELLED";
  // Answered the same whether or not the approval had reached us: the POS only needs to know it is undone.
  result["networkCancelYn"] = reversed ? "Y" : "N";
  return OkAnswer(result);
}

// Not signed and not checked against registered terminals; any posTid, even empty, just overwrites
// its last reported status.
Json::Value SimState::DongleStatus(const Json::Value& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  dongleStatus_[Str(req, "posTid")] = Str(req, "dongleStatus");
  return OkAnswer();
}

}  // namespace tiklo::sim
