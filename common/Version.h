#pragma once
// The version text of this build, and the marker that every program and
// library of the build carries so that its version can be read from the file
// without running it.
#include <optional>
#include <string>

namespace tiklo {

inline constexpr const char* kVersionMarkerPrefix = "@(#)TIKLO_VERSION=";

// Version text of the running build ("1.0.0").
const char* BuildVersion();
// Reads the marker from a program or library file; nullopt when absent.
std::optional<std::string> ReadFileVersion(const std::string& path);

}  // namespace tiklo
