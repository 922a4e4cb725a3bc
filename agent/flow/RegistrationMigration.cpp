/*
 * Checks the new shop file first; if it already yields a registration, nothing changes. Otherwise
 * the environment reads the old file, and its four shop fields are written into the COMMON section
 * of the new file in Secret mode. The old keys are deleted only after all four writes succeed. A
 * failed write stops at that key and leaves the old file untouched, though keys written before it
 * stay in the new file.
 */
#include "agent/flow/RegistrationMigration.h"

#include "common/Environment.h"
#include "common/IniFile.h"
#include "common/InstallLayout.h"
#include "common/SimpleLog.h"

namespace tiklo {

MigrationResult ChangeTikloINI(const std::string& shopInfoFile, const std::string& oldFile, CEnvironment& env,
                               CSimpleLog& log) {
  if (env.GetTikloShopInfo(shopInfoFile, log)) {
    log.Print(LOG_INFO, "ChangeTikloINI : [Read Succ!!] [%s]", shopInfoFile.c_str());
    return MigrationResult::AlreadyRegistered;
  }
  log.Print(LOG_ERROR, "ChangeTikloINI : [Read Fail!!] [%s]", shopInfoFile.c_str());
  if (!env.GetTikloShopInfo(oldFile, log)) {
    log.Print(LOG_ERROR, "ChangeTikloINI : [Read Fail!!] [%s]", kOldRegistrationFileName);
    return MigrationResult::NothingToMigrate;
  }
  // A local copy, so the key table below points at strings that stay valid for the whole function.
  const ShopInfo shop = env.Shop();
  const std::pair<const char*, const std::string*> keys[] = {
      {"posTid", &shop.posTid},
      {"registernumber", &shop.registerNumber},
      {"apiKey", &shop.apiKey},
      {"vanPosTid", &shop.vanPosTid},
  };
  for (const auto& [key, value] : keys) {
    if (!ini::WriteString(shopInfoFile, "COMMON", key, *value, ini::FileMode::Secret)) {
      // The API key is never written to the log in the clear.
      const std::string shown = std::string(key) == "apiKey" ? std::string("****") : *value;
      log.Print(LOG_ERROR, "ChangeTikloINI : [WriteProfile Fail!!] %s[%s]", key, shown.c_str());
      return MigrationResult::WriteFailed;
    }
  }
  log.Print(LOG_INFO, "ChangeTikloINI : [Write Succ!!] [%s]", shopInfoFile.c_str());
  // Delete results are not checked; a key that fails to delete stays in the old file and the
  // result is still Migrated.
  for (const auto& [key, value] : keys) ini::DeleteKey(oldFile, "COMMON", key, ini::FileMode::Secret);
  return MigrationResult::Migrated;
}

}  // namespace tiklo
