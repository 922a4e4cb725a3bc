/*
 * Reads, checks, writes and removes the four shop values in one INI section, and writes and
 * deletes with FileMode::Secret.
 */
#include "agent/server/ShopRegistration.h"

#include "common/IniFile.h"

namespace tiklo::server {

namespace {
// Byte limits passed to ini::GetString, one for the three short values and one for the API key.
constexpr size_t kValueBytes = 49;
constexpr size_t kApiKeyBytes = 499;
}  // namespace

ShopInfo ReadShopRegistration(const std::string& path) {
  ShopInfo s;
  s.posTid = ini::GetString(path, kShopSection, kKeyPosTid, "", kValueBytes);
  s.registerNumber = ini::GetString(path, kShopSection, kKeyRegisterNumber, "", kValueBytes);
  s.vanPosTid = ini::GetString(path, kShopSection, kKeyVanPosTid, "", kValueBytes);
  s.apiKey = ini::GetString(path, kShopSection, kKeyApiKey, "", kApiKeyBytes);
  return s;
}

bool IsRegistered(const ShopInfo& s) {
  return !s.posTid.empty() && !s.registerNumber.empty() && !s.apiKey.empty() && !s.vanPosTid.empty();
}

bool WriteShopRegistration(const std::string& path, const ShopInfo& s) {
  using ini::FileMode;
  bool ok = ini::WriteString(path, kShopSection, kKeyVanPosTid, s.vanPosTid, FileMode::Secret);
  // Each write is attempted even after an earlier one fails, because the call comes before "&&
  // ok"; the result is false if any write failed.
  ok = ini::WriteString(path, kShopSection, kKeyRegisterNumber, s.registerNumber, FileMode::Secret) && ok;
  ok = ini::WriteString(path, kShopSection, kKeyPosTid, s.posTid, FileMode::Secret) && ok;
  ok = ini::WriteString(path, kShopSection, kKeyApiKey, s.apiKey, FileMode::Secret) && ok;
  return ok;
}

bool DeleteShopRegistration(const std::string& path) {
  using ini::FileMode;
  bool ok = true;
  for (const char* key : {kKeyPosTid, kKeyRegisterNumber, kKeyApiKey, kKeyVanPosTid})
    ok = (ini::DeleteKey(path, kShopSection, key, FileMode::Secret) || !ini::HasKey(path, kShopSection, key)) && ok;
  return ok;
}

}  // namespace tiklo::server
