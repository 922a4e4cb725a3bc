/*
 * Fills the process-wide CEnvironment from the settings file, keeps the catalogue defaults for
 * keys that are absent, creates the log folders and reads the shop registration. The shop record
 * is replaced whole, and only when all four values are present. Both the replacement and Shop()
 * take shopMutex_, so a reader on another thread never sees a half-written record. The other
 * fields have no lock.
 */
#include "common/Environment.h"

#include "common/IniFile.h"
#include "common/InstallLayout.h"
#include "common/SimpleLog.h"

namespace tiklo {

// DefaultOf matches on the key alone and ignores the section; every key here is distinct across
// sections.
const std::vector<SettingRow> kEnvironmentSettings = {
    {"COMMON", "LOG_LEVEL", "3"},
    {"COMMON", "ENV_MODE", "R"},
    {"COMMON", "DONGLE_DEBUG", "N"},
    {"COMMON", "SIGNPAD_DEBUG", "N"},
    {"COMMON", "KIOSK_POS", "N"},
    {"COMMON", "ONLY_BARCODE_YN", "N"},
    {"KIOSK", "KIOSK_NFC_TIME", "195"},
    {"KIOSK", "KIOSK_BAR_TIME", "135"},
    {"KIOSK", "KIOSK_PAY_AUTH_TIME", "30"},
    {"KIOSK", "KIOSK_PAY_COMPLETE_TIME", "10"},
    {"KIOSK", "KIOSK_PAY_AUTO", "N"},
    {"KIOSK", "KIOSK_RESOLUTION", "F"},
};

namespace {
// Passed to ini::GetString as the size for general values, shop identifiers and the API key.
constexpr size_t kValueBytes = 255;
constexpr size_t kShopValueBytes = 49;
constexpr size_t kApiKeyBytes = 499;

const char* DefaultOf(const char* key) {
  for (const auto& row : kEnvironmentSettings)
    if (std::string_view(row.key) == key) return row.defaultValue;
  return "";
}
}  // namespace

CEnvironment::CEnvironment() = default;

void CEnvironment::LoadEnvironment(bool logIt, CSimpleLog& log) {
  auto read = [&](const char* section, const char* key) {
    return ini::GetString(cfgFile_, section, key, DefaultOf(key), kValueBytes);
  };
  // Read as a number with a literal default of 3, not through the catalogue row.
  logLevel_ = ini::GetInt(cfgFile_, "COMMON", "LOG_LEVEL", 3);
  envMode_ = read("COMMON", "ENV_MODE");
  dongleDebug_ = read("COMMON", "DONGLE_DEBUG");
  signpadDebug_ = read("COMMON", "SIGNPAD_DEBUG");
  kioskPos_ = read("COMMON", "KIOSK_POS");
  onlyBarcode_ = read("COMMON", "ONLY_BARCODE_YN");
  // When the program is not a kiosk, the KIOSK fields keep what they held: the member defaults, or
  // the values from an earlier load.
  if (kioskPos_ == "Y") {
    kioskNfcTime_ = read("KIOSK", "KIOSK_NFC_TIME");
    kioskBarTime_ = read("KIOSK", "KIOSK_BAR_TIME");
    kioskPayAuthTime_ = read("KIOSK", "KIOSK_PAY_AUTH_TIME");
    kioskPayCompleteTime_ = read("KIOSK", "KIOSK_PAY_COMPLETE_TIME");
    kioskPayAuto_ = read("KIOSK", "KIOSK_PAY_AUTO");
    kioskResolution_ = read("KIOSK", "KIOSK_RESOLUTION");
  }
  // The level reaches the log writer even when logIt is false.
  log.SetLevel(logLevel_);
  if (!logIt) return;
  log.Print(LOG_INFO, "CFG_FILE : [%s]", cfgFile_.c_str());
  log.Print(LOG_INFO, "LOG_LEVEL : [%d]", logLevel_);
  log.Print(LOG_INFO, "ENV_MODE : [%s]", envMode_.c_str());
  log.Print(LOG_INFO, "DONGLE_DEBUG : [%s]", dongleDebug_.c_str());
  log.Print(LOG_INFO, "SIGNPAD_DEBUG : [%s]", signpadDebug_.c_str());
  log.Print(LOG_INFO, "KIOSK_POS : [%s]", kioskPos_.c_str());
  log.Print(LOG_INFO, "ONLY_BARCODE_YN : [%s]", onlyBarcode_.c_str());
  if (kioskPos_ == "Y") {
    log.Print(LOG_INFO, "KIOSK_RESOLUTION : [%s]", kioskResolution_.c_str());
    log.Print(LOG_INFO, "KIOSK_PAY_AUTO : [%s]", kioskPayAuto_.c_str());
    log.Print(LOG_INFO, "KIOSK_NFC_TIME : [%s]", kioskNfcTime_.c_str());
    log.Print(LOG_INFO, "KIOSK_BAR_TIME : [%s]", kioskBarTime_.c_str());
    log.Print(LOG_INFO, "KIOSK_PAY_AUTH_TIME : [%s]", kioskPayAuthTime_.c_str());
    log.Print(LOG_INFO, "KIOSK_PAY_COMPLETE_TIME : [%s]", kioskPayCompleteTime_.c_str());
  }
  log.Quilt(LOG_INFO, "[TIKLO 환경파일 세팅]", "CFG_FILE : [%s]\r\nLOG_LEVEL : [%d]\r\nENV_MODE : [%s]\r\nDONGLE_DEBUG : [%s]",
            cfgFile_.c_str(), logLevel_, envMode_.c_str(), dongleDebug_.c_str());
}

bool CEnvironment::MakeLogFolder(const std::string& installFolder) {
  std::string logRoot = JoinPath(installFolder, "Log");
  // The result for the Log folder is ignored; only the creation of TikLoLog decides the return
  // value, and logFolder_ is set either way.
  MakeDirectories(logRoot);
  logFolder_ = JoinPath(logRoot, "TikLoLog");
  return MakeDirectories(logFolder_);
}

std::string CEnvironment::GetShopInfoPath(const std::string& installFolder) const {
  return ShopInfoPath(installFolder);
}

int CEnvironment::GetTikloShopInfo(const std::string& file, CSimpleLog& log) {
  log.Print(LOG_TRACE, "GetTikloShopInfo : Config Path[%s]", file.c_str());
  // Reads into a local and takes the lock only to commit it, so a failed read leaves the stored
  // shop untouched.
  ShopInfo read;
  read.posTid = ini::GetString(file, "COMMON", "posTid", "", kShopValueBytes);
  read.registerNumber = ini::GetString(file, "COMMON", "registernumber", "", kShopValueBytes);
  read.vanPosTid = ini::GetString(file, "COMMON", "vanPosTid", "", kShopValueBytes);
  read.apiKey = ini::GetString(file, "COMMON", "apiKey", "", kApiKeyBytes);
  if (read.posTid.empty() || read.registerNumber.empty() || read.vanPosTid.empty() || read.apiKey.empty()) return 0;
  std::lock_guard<std::mutex> lock(shopMutex_);
  shop_ = std::move(read);
  return 1;
}

ShopInfo CEnvironment::Shop() const {
  std::lock_guard<std::mutex> lock(shopMutex_);
  return shop_;
}

void CEnvironment::ClearShop() {
  std::lock_guard<std::mutex> lock(shopMutex_);
  shop_ = ShopInfo{};
}

// Either the file setting or the runtime flag counts, and only an exact upper-case "Y".
bool CEnvironment::IsBarcodeOnly() const { return onlyBarcode_ == "Y" || barcodeOnlyFlag_ == "Y"; }

void CEnvironment::SetBarcodeOnlyFlag(const std::string& flag) { barcodeOnlyFlag_ = flag; }

CEnvironment& Env() {
  // A function-local static, built on first use; C++ makes that initialisation thread-safe.
  static CEnvironment instance;
  return instance;
}

}  // namespace tiklo
