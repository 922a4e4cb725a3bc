#pragma once
// The POS request's product list: STX, fields separated by 0x01, ETX; four
// or five fields per product (code, name, unit amount, quantity[, promotion]).
#include <optional>
#include <string>
#include <vector>

namespace tiklo::server {

class CServerMessage;

struct ProductItem {
  std::string productCode;
  std::string productName;
  std::string productUnitAmount;  // decimal digits only
  std::string productQuantity;
  std::string promotionYn;        // with five fields
  bool hasPromotion = false;
};

// The products, or nullopt (with the error log line) when the list is not
// framed, empty, or its field count does not fit.
std::optional<std::vector<ProductItem>> ParseProductList(const std::string& list, const std::string& fieldCount);
// Adds the products as the request's array "productInfoList".
void AddProductInfoList(CServerMessage& message, const std::vector<ProductItem>& items);

}  // namespace tiklo::server
