#pragma once
// Where an installation lives: the install folder, its fixed sub-folders and
// files, and the system-state folder that holds the machine-wide files.
#include <string>
#include <vector>

namespace tiklo {

// Environment variable that overrides the install folder of all programs.
inline constexpr const char* kHomeVariable = "TIKLO_HOME";
// Environment variable that overrides the system-state folder.
inline constexpr const char* kSystemStateVariable = "TIKLO_SYSTEM_STATE_DIR";
// The fixed install folder used when a program runs from a system binary
// folder: that case is the web installation.
inline constexpr const char* kWebInstallFolder = "/var/lib/tiklo";
// Folders that count as "the system directory".
inline const std::vector<std::string> kSystemBinFolders = {"/usr/bin", "/usr/local/bin", "/bin"};

// File names of the installation.
inline constexpr const char* kEnvFileName = "TIKLO_ENV.ini";
inline constexpr const char* kShopInfoFileName = "TIKLO_SHOPINFO.ini";
inline constexpr const char* kOldRegistrationFileName = "TIKLO_INI.ini";
inline constexpr const char* kStatusInfoFileName = "STATUS_INFO.ini";
inline constexpr const char* kResourceFolderName = "Tiklo_Resource";
inline constexpr const char* kReaderLibraryFileName = "libTikloNfcLib.so";
inline constexpr const char* kAgentProgram = "Tiklo";
inline constexpr const char* kUpdaterProgram = "TikloUpdate";
inline constexpr const char* kLogMgrProgram = "TikloLogMgr";

// Folder of the running program file (from /proc/self/exe).
std::string ProgramFolder();

// Pure rule: the install folder for a program folder. `webFolder` is where a
// program running from a system binary folder is installed.
bool IsSystemBinFolder(const std::string& programFolder);

// Resolves the install folder: TIKLO_HOME when set; otherwise the program's
// folder; when the program runs from a system binary folder, the web install
// folder, created when missing, with TIKLO_ENV.ini copied there when absent
// (an existing file is never overwritten).
std::string ResolveInstallFolder(const std::string& programFolder, const char* homeOverride,
                                 const std::string& webFolder = kWebInstallFolder);

// The install folder of this process, resolved once.
const std::string& InstallFolder();
// For tests and tools that lay out an installation elsewhere.
void SetInstallFolderForProcess(const std::string& folder);
bool IsWebInstallation(const std::string& installFolder);

std::string JoinPath(const std::string& folder, const std::string& name);
std::string EnvFilePath(const std::string& installFolder);
std::string ShopInfoPath(const std::string& installFolder);
std::string ResourceFolder(const std::string& installFolder);
// The counterpart of the Windows directory: TIKLO_SYSTEM_STATE_DIR, else the
// SYSTEM_STATE_DIR key of the environment file, else <install>/SystemState.
std::string SystemStateFolder(const std::string& installFolder);

bool MakeDirectories(const std::string& path);
bool FileExists(const std::string& path);
bool CopyFileIfAbsent(const std::string& from, const std::string& to);

}  // namespace tiklo
