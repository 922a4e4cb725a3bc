// Small file helpers: folder creation and atomic writes with a given mode.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace qdn::platform {

// Creates the folder and its parents (mode for the ones created); true when it exists afterwards.
bool makeDirs(const std::string& path, mode_t mode = 0700);
// Writes through "<file>.tmp.<pid>" and rename(); the file gets `mode`.
bool writeFileAtomic(const std::string& path, const std::string& data, mode_t mode);
std::optional<std::string> readWholeFile(const std::string& path);
// Removes a folder tree; true when nothing is left.
bool removeTree(const std::string& path);
bool isDirectory(const std::string& path);

}  // namespace qdn::platform
