#pragma once
// Moves a registration from the former store (TIKLO_INI.ini in the
// system-state folder) into TIKLO_SHOPINFO.ini of the install folder.
#include <string>

namespace tiklo {

class CEnvironment;
class CSimpleLog;

enum class MigrationResult {
  AlreadyRegistered,  // the shop file reads: nothing to do
  NothingToMigrate,   // neither file holds a registration
  Migrated,           // the four keys moved, the old ones deleted
  WriteFailed,        // a write failed: the old keys stay in place
};

MigrationResult ChangeTikloINI(const std::string& shopInfoFile, const std::string& oldFile, CEnvironment& env,
                               CSimpleLog& log);

}  // namespace tiklo
