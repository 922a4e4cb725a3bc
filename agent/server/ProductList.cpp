/*
 * Parses the POS product list into ProductItem values and adds them to a server request. The frame
 * is checked first. The inner text is then split on the 0x01 separator, and the fields are grouped
 * by the given field count into products. AddProductInfoList writes each product's fields, in the
 * same order, as one element of the request array.
 */
#include "agent/server/ProductList.h"

#include <cctype>
#include <cstdlib>

#include "agent/server/ServerMessage.h"
#include "common/SimpleLog.h"

namespace tiklo::server {

namespace {
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kSeparator = 0x01;

// Keeps only decimal digits, so "1,500" becomes "1500" and "12.5" becomes "125".
std::string DigitsOnly(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) out += c;
  return out;
}
}  // namespace

std::optional<std::vector<ProductItem>> ParseProductList(const std::string& list, const std::string& fieldCountText) {
  // A valid frame holds at least the two framing bytes. Anything else is logged with the raw list
  // and rejected.
  if (list.size() < 2 || list.front() != kStx || list.back() != kEtx) {
    TLOG(LOG_ERROR, "[%s] : %s", "ProductList Data Parsing Error", list.c_str());
    return std::nullopt;
  }
  std::vector<std::string> fields;
  std::string inner = list.substr(1, list.size() - 2);
  // Splits on every separator. A trailing separator adds an empty last field, and an empty inner
  // text leaves no fields, which the check below rejects.
  if (!inner.empty()) {
    size_t start = 0;
    for (;;) {
      size_t sep = inner.find(kSeparator, start);
      fields.push_back(inner.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
      if (sep == std::string::npos) break;
      start = sep + 1;
    }
  }
  // atoi gives 0 for a non-numeric count, which the range check rejects. Example: 8 fields with
  // count 4 make two products, while 9 fields with count 4 leave a remainder of 1 and fail.
  int fieldCount = std::atoi(fieldCountText.c_str());
  // Only four or five fields per product are defined.
  if (fields.empty() || fieldCount < 4 || fieldCount > 5 || fields.size() % static_cast<size_t>(fieldCount) != 0) {
    TLOG(LOG_ERROR, "[%s] ListArr : %d, FieldCnt : %d", "ProductList Data ListVerification Error",
         static_cast<int>(fields.size()), fieldCount);
    return std::nullopt;
  }
  std::vector<ProductItem> items;
  // The divisibility check keeps i + fieldCount - 1 inside fields for every step.
  for (size_t i = 0; i < fields.size(); i += static_cast<size_t>(fieldCount)) {
    ProductItem p;
    p.productCode = fields[i];
    p.productName = fields[i + 1];
    p.productUnitAmount = DigitsOnly(fields[i + 2]);
    p.productQuantity = fields[i + 3];
    if (fieldCount == 5) {
      p.promotionYn = fields[i + 4];
      p.hasPromotion = true;
    }
    items.push_back(p);
  }
  return items;
}

void AddProductInfoList(CServerMessage& m, const std::vector<ProductItem>& items) {
  const char* array = "productInfoList";
  for (const auto& p : items) {
    m.AddField(array, "productCode", p.productCode, kValueString, false, kFieldArrayElement);
    m.AddField(array, "productName", p.productName, kValueString, false, kFieldArrayElement);
    m.AddField(array, "productUnitAmount", p.productUnitAmount, kValueNumber, false, kFieldArrayElement);
    // The flag argument is true only on an element's last field: the quantity for four-field
    // products, promotionYn for five-field ones.
    m.AddField(array, "productQuantity", p.productQuantity, kValueInt, !p.hasPromotion, kFieldArrayElement);
    if (p.hasPromotion) m.AddField(array, "promotionYn", p.promotionYn, kValueString, true, kFieldArrayElement);
  }
}

}  // namespace tiklo::server
