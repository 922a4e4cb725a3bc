/*
 * Reads the installation's INI settings file into a map of upper-cased sections and keys, and
 * picks the cipher values out of it. installationSettings resolves the path, loads and parses the
 * file, and keeps the result in a function-local static for the rest of the process. The path
 * comes from the environment variable if set, else the folder of the module that contains this
 * code, else the bare file name. A missing file gives an empty IniData, so every cipher value then
 * keeps its built-in default.
 */
#include "settings.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace moravkit {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // Text made only of whitespace trims to an empty view.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string_view unquote(std::string_view s) {
  // Only one enclosing pair of quotes is removed, and only when both ends have one: "\"x\""
  // becomes x, while "\"x" stays as it is.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// anchor has no body; its address only lets dladdr find the loaded file that contains this code.
void anchor() {}

}  // namespace

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

IniData IniData::parse(std::string_view text) {
  IniData data;
  std::string section;
  // Lines are split on \n only; trim removes a trailing \r, so CRLF files parse the same way.
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    text = (eol == std::string_view::npos) ? std::string_view{} : text.substr(eol + 1);
    // ; and # start a comment only at the beginning of a line, so a ; after a value stays part of
    // the value.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // A header without ] is ignored and the previous section stays current. Keys that come
      // before any header go into an unnamed section.
      if (close != std::string_view::npos) section = toUpperAscii(trim(line.substr(1, close - 1)));
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = toUpperAscii(trim(line.substr(0, eq)));
    if (key.empty()) continue;
    // A repeated key in the same section overwrites the earlier one, so the last value wins.
    data.sections_[section][key] = std::string(unquote(trim(line.substr(eq + 1))));
  }
  return data;
}

IniData IniData::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unopenable path gives an empty IniData rather than an error.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::optional<std::string> IniData::get(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(toUpperAscii(section));
  if (s == sections_.end()) return std::nullopt;
  const auto k = s->second.find(toUpperAscii(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

Settings settingsFrom(const IniData& ini) {
  Settings settings;
  // The whole parsed file is kept so that device settings can be read from it later.
  settings.ini = ini;
  if (auto v = ini.get(kCipherSection, "ZERV_KEY")) settings.cipher.zervKey = *v;
  if (auto v = ini.get(kCipherSection, "ORIMBEL_KEY")) settings.cipher.orimbelKey = *v;
  if (auto v = ini.get(kCipherSection, "CIPHER_IV")) settings.cipher.iv = *v;
  return settings;
}

std::string settingsPath() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(kSettingsPathVariable); env != nullptr && *env != '\0') return env;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&anchor), &info) != 0 && info.dli_fname != nullptr) {
    std::string module = info.dli_fname;
    const auto slash = module.rfind('/');
    // A module name without a slash falls through to the bare file name, which is then resolved
    // against the working directory.
    if (slash != std::string::npos) return module.substr(0, slash + 1) + kSettingsFileName;
  }
  return kSettingsFileName;
}

const Settings& installationSettings() {
  // Initialised on first call; since C++11 this initialisation runs once even with concurrent
  // callers. Later changes to the file or the variable are not seen.
  static const Settings settings = settingsFrom(IniData::load(settingsPath()));
  return settings;
}

}  // namespace moravkit
