#pragma once
// The shop registration store: section COMMON of TIKLO_SHOPINFO.ini, which
// holds the API key and is therefore always written with mode 0600.
#include <string>

#include "common/Environment.h"

namespace tiklo::server {

inline constexpr const char* kShopSection = "COMMON";
inline constexpr const char* kKeyPosTid = "posTid";
inline constexpr const char* kKeyRegisterNumber = "registernumber";
inline constexpr const char* kKeyApiKey = "apiKey";
inline constexpr const char* kKeyVanPosTid = "vanPosTid";

// The four values as stored (posTid, registernumber, vanPosTid up to 49
// bytes, apiKey up to 499); missing keys are empty.
ShopInfo ReadShopRegistration(const std::string& path);
// Registered only when all four values are present.
bool IsRegistered(const ShopInfo& shop);
bool WriteShopRegistration(const std::string& path, const ShopInfo& shop);
// Removes the four keys (the server said the POS is no longer known).
bool DeleteShopRegistration(const std::string& path);

}  // namespace tiklo::server
