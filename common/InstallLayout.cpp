/*
 * Works out where the installation lives and builds its file and folder paths. InstallFolder
 * resolves the folder once per process under a mutex. The choice is TIKLO_HOME, the program's own
 * folder or, for a program in a system binary folder, the web install folder, which
 * ResolveInstallFolder prepares by creating it and seeding the environment file.
 * SetInstallFolderForProcess replaces the cached value, and the small file helpers back that
 * preparation.
 */
#include "common/InstallLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "common/IniFile.h"

namespace tiklo {
namespace {

std::mutex g_installMutex;
std::string g_installFolder;
bool g_installResolved = false;

}  // namespace

std::string ProgramFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so its returned length builds the string; failure gives the
  // current folder ".".
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // A program directly under the root, such as "/x", gives "/" rather than an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsSystemBinFolder(const std::string& programFolder) {
  for (const auto& f : kSystemBinFolders)
    if (programFolder == f) return true;
  return false;
}

std::string ResolveInstallFolder(const std::string& programFolder, const char* homeOverride,
                                 const std::string& webFolder) {
  // An empty TIKLO_HOME counts as unset. The results of creating the folder and copying the file
  // are not checked, so the web folder is returned either way.
  if (homeOverride && *homeOverride) return homeOverride;
  if (!IsSystemBinFolder(programFolder)) return programFolder;
  MakeDirectories(webFolder);
  CopyFileIfAbsent(JoinPath(programFolder, kEnvFileName), JoinPath(webFolder, kEnvFileName));
  return webFolder;
}

const std::string& InstallFolder() {
  std::lock_guard<std::mutex> lock(g_installMutex);
  if (!g_installResolved) {
    g_installFolder = ResolveInstallFolder(ProgramFolder(), std::getenv(kHomeVariable));
    g_installResolved = true;
  }
  return g_installFolder;
}

void SetInstallFolderForProcess(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_installMutex);
  g_installFolder = folder;
  g_installResolved = true;
}

bool IsWebInstallation(const std::string& installFolder) { return installFolder == kWebInstallFolder; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string EnvFilePath(const std::string& installFolder) { return JoinPath(installFolder, kEnvFileName); }
std::string ShopInfoPath(const std::string& installFolder) { return JoinPath(installFolder, kShopInfoFileName); }
std::string ResourceFolder(const std::string& installFolder) { return JoinPath(installFolder, kResourceFolderName); }

std::string SystemStateFolder(const std::string& installFolder) {
  // Checked on every call, with the environment file read each time; an empty variable or key
  // falls through to the next choice.
  if (const char* v = std::getenv(kSystemStateVariable); v && *v) return v;
  std::string configured = ini::GetString(EnvFilePath(installFolder), "COMMON", "SYSTEM_STATE_DIR", "");
  if (!configured.empty()) return configured;
  return JoinPath(installFolder, "SystemState");
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Each prefix before a '/' is created in turn, then the whole path: "/a/b" tries "/a" and then
    // "/a/b". Searching from pos + 1 skips a leading '/', so the root itself is never passed to
    // mkdir.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST is accepted for each part; the final stat then checks that the path is a directory
    // and not a file with that name.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CopyFileIfAbsent(const std::string& from, const std::string& to) {
  if (FileExists(to)) return false;
  auto bytes = ini::ReadFileBytes(from);
  if (!bytes) return false;
  struct stat st {};
  // A source that only its owner can access is copied as Secret, giving 0600; otherwise it is
  // copied as Normal, which gives a new file 0644.
  ini::FileMode mode = (::stat(from.c_str(), &st) == 0 && (st.st_mode & 077) == 0) ? ini::FileMode::Secret
                                                                                     : ini::FileMode::Normal;
  return ini::WriteFileAtomic(to, *bytes, mode);
}

}  // namespace tiklo
