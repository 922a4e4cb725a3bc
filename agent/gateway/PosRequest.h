#pragma once
// The POS request record: one JSON object per request, every member read as
// text. One object lives for the whole program; each request is read into it.
#include <json/json.h>

#include <array>
#include <string>

#include "agent/gateway/PaymentValues.h"

namespace tiklo::gateway {

enum RequestField : int {
  kFieldCmd = 0,
  kFieldTikloTRID = 1,
  kFieldInterfaceVersion = 2,
  kFieldTikloMode = 3,
  kFieldBarcode = 4,
  kFieldSignData = 5,
  kFieldSignLen = 6,
  kFieldResult = 7,
  kFieldSignPath = 8,
  kFieldSignEtc = 9,
  kFieldResultCode = 10,
  kFieldMessage = 11,
  kFieldSourceResultCode = 12,
  kFieldSourceMessage = 13,
  kRequestFieldCount = 14,
};
// Member names by index.
extern const std::array<const char*, kRequestFieldCount> kRequestFieldNames;

class CPosRequest {
 public:
  // `payment`: where "TikloRun" puts its payment values (the process-wide ones by default).
  explicit CPosRequest(PaymentValues& payment = Payment()) : payment_(payment) {}
  virtual ~CPosRequest() = default;

  // Full read: reads the text and on success runs Extract.
  virtual int Parse(const std::string& text);

  // 1 on success, 0 when the text is not a JSON object or a member that this
  // read needs is an array or an object (the request is then unreadable: the
  // fields of this read are empty and no payment value changes).
  int ParseRequest(const std::string& text) { return Parse(text); }
  int ParseHeader(const std::string& text);
  int ParseBarcode(const std::string& text);
  int ParseSign(const std::string& text);
  // The payment server's network-cancel answer: indexes 10 to 13.
  int ParseNetCancelAnswer(const std::string& text);

  std::string GetField(int index) const;
  void ClearInterfaceVersion() { fields_[kFieldInterfaceVersion].clear(); }
  const std::string& LastText() const { return lastText_; }
  const Json::Value& Root() const { return root_; }

 protected:
  // Full extraction, after a successful read of the text into Root().
  virtual bool Extract();

 private:
  template <size_t N>
  int ReadFields(const std::string& text, const std::array<int, N>& indexes);
  bool ReadRoot(const std::string& text);
  bool CheckReadable(const std::initializer_list<const char*>& names) const;
  void ClearFields(const int* indexes, size_t count);
  bool ReadInto(const int* indexes, size_t count);
  void Fail(const std::string& why);

  PaymentValues& payment_;
  std::array<std::string, kRequestFieldCount> fields_;
  std::string lastText_;
  Json::Value root_;
};


}  // namespace tiklo::gateway
