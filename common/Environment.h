#pragma once
// The environment settings of TIKLO_ENV.ini and the shop registration of
// TIKLO_SHOPINFO.ini, re-read at start and at every payment.
#include <mutex>
#include <string>
#include <vector>

namespace tiklo {

class CSimpleLog;

// One row of the settings catalogue: file section, key, default.
struct SettingRow {
  const char* section;
  const char* key;
  const char* defaultValue;
};
// The keys of TIKLO_ENV.ini that the environment object reads.
extern const std::vector<SettingRow> kEnvironmentSettings;

struct ShopInfo {
  std::string posTid;
  std::string registerNumber;
  std::string apiKey;
  std::string vanPosTid;
};

class CEnvironment {
 public:
  CEnvironment();

  void SetConfigFile(const std::string& path) { cfgFile_ = path; }
  const std::string& ConfigFile() const { return cfgFile_; }

  // Reads COMMON always and KIOSK only when KIOSK_POS is "Y", then hands the
  // level to the log writer; with `logIt` writes the settings to the log.
  void LoadEnvironment(bool logIt, CSimpleLog& log);

  // Creates <install>/Log and <install>/Log/TikLoLog; the latter becomes the log folder.
  bool MakeLogFolder(const std::string& installFolder);
  const std::string& LogFolder() const { return logFolder_; }
  std::string GetShopInfoPath(const std::string& installFolder) const;

  // All four registration values or nothing: 1 on success, 0 and no change otherwise.
  int GetTikloShopInfo(const std::string& file, CSimpleLog& log);
  ShopInfo Shop() const;
  void ClearShop();

  bool IsBarcodeOnly() const;
  void SetBarcodeOnlyFlag(const std::string& flag);

  int LogLevel() const { return logLevel_; }
  const std::string& EnvMode() const { return envMode_; }
  const std::string& DongleDebug() const { return dongleDebug_; }
  const std::string& SignpadDebug() const { return signpadDebug_; }
  const std::string& KioskPos() const { return kioskPos_; }
  bool IsKiosk() const { return kioskPos_ == "Y"; }
  const std::string& OnlyBarcodeYN() const { return onlyBarcode_; }
  const std::string& KioskNfcTime() const { return kioskNfcTime_; }
  const std::string& KioskBarTime() const { return kioskBarTime_; }
  const std::string& KioskPayAuthTime() const { return kioskPayAuthTime_; }
  const std::string& KioskPayCompleteTime() const { return kioskPayCompleteTime_; }
  const std::string& KioskPayAuto() const { return kioskPayAuto_; }
  const std::string& KioskResolution() const { return kioskResolution_; }
  const std::string& BarcodeOnlyFlag() const { return barcodeOnlyFlag_; }

 private:
  std::string cfgFile_;
  int logLevel_ = 3;
  std::string envMode_ = "R";
  std::string dongleDebug_ = "N";
  std::string signpadDebug_ = "N";
  std::string kioskPos_ = "N";
  std::string onlyBarcode_ = "N";
  std::string kioskNfcTime_ = "195";
  std::string kioskBarTime_ = "135";
  std::string kioskPayAuthTime_ = "30";
  std::string kioskPayCompleteTime_ = "10";
  std::string kioskPayAuto_ = "N";
  std::string kioskResolution_ = "F";
  std::string logFolder_;
  std::string barcodeOnlyFlag_;
  mutable std::mutex shopMutex_;
  ShopInfo shop_;
};

// The process-wide environment of the running program.
CEnvironment& Env();

}  // namespace tiklo
