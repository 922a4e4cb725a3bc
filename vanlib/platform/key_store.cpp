/*
 * Keeps registry-style keys as folders and their values in one value file per folder. Every public
 * helper resolves its root key and backslash-separated sub key to a folder through keyFolder,
 * which throws for an unknown root or a bad sub key. Reads parse the value file and return the
 * first entry with the exact name. Writes parse it, change or add the entry, and serialise the
 * whole list back through writeFileAtomic. Values stay decoded in memory and are escaped or
 * hex-encoded only by serialise.
 */
#include "key_store.h"

#include "config_error.h"
#include "file_util.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

namespace qdn::platform {
namespace {

constexpr const char* kValuesFile = "/.values";

// One line of a value file; a dword entry keeps its decimal text, which only GetRegInt checks.
struct Entry {
    std::string type;  // "sz", "dword", "hex"
    std::string name;  // raw bytes
    std::string data;  // raw bytes (decoded)
};

std::string escapeText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // Escaping '=' and control bytes, newline included, keeps each entry on one line and the
        // first '=' as the separator: a name "a=b" is written "a\x3Db".
        if (c < 0x20 || c == '\\' || c == '=' || c == 0x7f) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescapeText(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A backslash needs "x" and two hex digits after it, so a lone or truncated escape rejects
        // the whole text.
        if (i + 3 >= s.size() || s[i + 1] != 'x') return false;
        int hi = hexValue(s[i + 2]), lo = hexValue(s[i + 3]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
    }
    return true;
}

std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool fromHex(const std::string& hex, std::string& out) {
    out.clear();
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Parses a value file; unreadable lines are skipped (a damaged line loses only itself).
std::vector<Entry> parseValues(const std::string& text) {
    std::vector<Entry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        size_t eq = line.find('=');
        // The type runs to the first ':' and the name to the first '='; because '=' is escaped in
        // names, the split is unambiguous.
        if (colon == std::string::npos || eq == std::string::npos || eq < colon) continue;
        Entry e;
        e.type = line.substr(0, colon);
        std::string rawData = line.substr(eq + 1);
        if (!unescapeText(line.substr(colon + 1, eq - colon - 1), e.name)) continue;
        if (e.type == "sz") {
            if (!unescapeText(rawData, e.data)) continue;
        } else if (e.type == "hex") {
            if (!fromHex(rawData, e.data)) continue;
        } else if (e.type == "dword") {
            e.data = rawData;
        } else {
            // Unknown types are dropped like damaged lines; since writeValue rewrites the file
            // from parsed entries, such lines vanish on the next write.
            continue;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string serialise(const std::vector<Entry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        out += e.type + ":" + escapeText(e.name) + "=";
        if (e.type == "hex") out += toHex(e.data);
        else if (e.type == "sz") out += escapeText(e.data);
        else out += e.data;
        out += "\n";
    }
    return out;
}

// Matches Kind's order Text, Dword, Binary (0, 1, 2); any other number gives "hex".
const char* typeOf(int kind) { return kind == 0 ? "sz" : kind == 1 ? "dword" : "hex"; }

const char* rootFolderName(RootKey root) {
    switch (root) {
    case RootKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RootKey::CurrentUser: return "HKEY_CURRENT_USER";
    case RootKey::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RootKey::Users: return "HKEY_USERS";
    case RootKey::PerformanceData: return "HKEY_PERFORMANCE_DATA";
    case RootKey::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    case RootKey::DynData: return "HKEY_DYN_DATA";
    // Unknown has no folder, so keyFolder rejects it.
    default: return nullptr;
    }
}

// Turns "A\B\C" into "A/B/C"; false for empty, ".", ".." or '/'-bearing parts.
bool subKeyPath(const std::string& subKey, std::string& path) {
    path.clear();
    std::string part;
    std::istringstream in(subKey);
    bool any = false;
    // Refusing empty parts rejects a leading backslash and doubled backslashes; refusing "." and
    // ".." keeps the path inside the root folder; refusing ".values" keeps a sub key folder from
    // taking the value file's name.
    while (std::getline(in, part, '\\')) {
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
            part.find('\0') != std::string::npos || part == ".values")
            return false;
        path += "/" + part;
        any = true;
    }
    // An empty sub key yields no parts and is refused.
    return any;
}

}  // namespace

const char* rootKeyName(RootKey root) {
    const char* n = rootFolderName(root);
    return n ? n : "undefined main key";
}

KeyStore::KeyStore(std::string rootDir) : rootDir_(std::move(rootDir)) {}

std::string KeyStore::keyFolder(RootKey root, const std::string& subKey, const char* helper,
                                const char* what) const {
    std::string rel;
    const char* rootName = rootFolderName(root);
    if (!rootName || !subKeyPath(subKey, rel))
        throw ConfigNtException(formatText("%s Exception - %s(%s\\%s)", helper, what, rootKeyName(root), subKey.c_str()));
    // A root folder "/r" with CurrentUser and "A\B" gives "/r/HKEY_CURRENT_USER/A/B".
    return rootDir_ + "/" + rootName + rel;
}

bool KeyStore::keyExists(RootKey root, const std::string& subKey) const {
    try {
        return isDirectory(keyFolder(root, subKey, "keyExists", "RegOpenKeyEx"));
    } catch (const ConfigNtException&) {
        // An unknown root or invalid sub key counts as a missing key here instead of throwing.
        return false;
    }
}

std::string KeyStore::readValue(RootKey root, const std::string& subKey, const std::string& name, Kind kind,
                                size_t maxSize, const char* helper) const {
    std::string folder = keyFolder(root, subKey, helper, "RegOpenKeyEx");
    // A missing folder gets the RegOpenKeyEx text; every later failure gets the RegQueryValueEx
    // text.
    if (!isDirectory(folder))
        throw ConfigNtException(formatText("%s Exception - RegOpenKeyEx(%s\\%s)", helper, rootKeyName(root), subKey.c_str()));
    auto fail = [&]() {
        return ConfigNtException(formatText("%s Exception - RegQueryValueEx(%s\\%s\\%s)", helper, rootKeyName(root),
                                            subKey.c_str(), name.c_str()));
    };
    auto text = readWholeFile(folder + kValuesFile);
    if (!text) throw fail();
    for (const auto& e : parseValues(*text)) {
        // Names match byte for byte, case included, and the first matching entry decides even when
        // later duplicates exist.
        if (e.name != name) continue;
        // A wrong type or an entry longer than maxSize throws at once instead of trying later
        // entries.
        if (e.type != typeOf(static_cast<int>(kind)) || e.data.size() > maxSize) throw fail();
        return e.data;
    }
    throw fail();
}

void KeyStore::writeValue(RootKey root, const std::string& subKey, const std::string& name, Kind kind,
                          const std::string& data, const char* helper) {
    std::string folder = keyFolder(root, subKey, helper, "RegOpenKeyEx");
    if (!isDirectory(folder))
        throw ConfigNtException(formatText("%s Exception - RegOpenKeyEx(%s\\%s)", helper, rootKeyName(root), subKey.c_str()));
    std::vector<Entry> entries;
    // A missing or unreadable value file starts an empty list, so the first write to a key creates
    // the file.
    if (auto text = readWholeFile(folder + kValuesFile)) entries = parseValues(*text);
    bool replaced = false;
    for (auto& e : entries) {
        // Every entry with the name is updated, so duplicates all get the new type and data.
        if (e.name == name) {
            e.type = typeOf(static_cast<int>(kind));
            e.data = data;
            replaced = true;
        }
    }
    if (!replaced) entries.push_back(Entry {typeOf(static_cast<int>(kind)), name, data});
    if (!writeFileAtomic(folder + kValuesFile, serialise(entries), 0600))
        throw ConfigNtException(formatText("%s Exception - RegSetValueEx(%s\\%s\\%s)", helper, rootKeyName(root),
                                           subKey.c_str(), name.c_str()));
}

std::string KeyStore::GetRegStr(RootKey root, const std::string& subKey, const std::string& name, size_t maxSize) const {
    return readValue(root, subKey, name, Kind::Text, maxSize, "GetRegStr");
}
std::string KeyStore::GetRegBinary(RootKey root, const std::string& subKey, const std::string& name, size_t maxSize) const {
    return readValue(root, subKey, name, Kind::Binary, maxSize, "GetRegBinary");
}
std::uint32_t KeyStore::GetRegInt(RootKey root, const std::string& subKey, const std::string& name) const {
    // 16 bytes bounds the stored text; the decimal form of any 32-bit value has at most 10 digits.
    std::string text = readValue(root, subKey, name, Kind::Dword, 16, "GetRegInt");
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // Text after the number, an empty text or a value above 32 bits throws: "42" gives 42, while
    // "4x" or "4294967296" fail.
    if (text.empty() || *end != '\0' || v > 0xffffffffUL)
        throw ConfigNtException(formatText("GetRegInt Exception - RegQueryValueEx(%s\\%s\\%s)", rootKeyName(root),
                                           subKey.c_str(), name.c_str()));
    return static_cast<std::uint32_t>(v);
}
void KeyStore::SetRegStr(RootKey root, const std::string& subKey, const std::string& name, const std::string& value) {
    writeValue(root, subKey, name, Kind::Text, value, "SetRegStr");
}
void KeyStore::SetRegBinary(RootKey root, const std::string& subKey, const std::string& name, const std::string& value) {
    writeValue(root, subKey, name, Kind::Binary, value, "SetRegBinary");
}
void KeyStore::SetRegInt(RootKey root, const std::string& subKey, const std::string& name, std::uint32_t value) {
    writeValue(root, subKey, name, Kind::Dword, std::to_string(value), "SetRegInt");
}

void KeyStore::CreateRegKey(RootKey root, const std::string& subKey) {
    std::string folder = keyFolder(root, subKey, "CreateRegKey", "RegCreateKeyEx");
    // makeDirs creates missing parents with 0700 and succeeds when the folder already exists.
    if (!makeDirs(folder, 0700))
        throw ConfigNtException(formatText("CreateRegKey Exception - RegCreateKeyEx(%s\\%s)", rootKeyName(root), subKey.c_str()));
}

void KeyStore::DeleteKeyTree(RootKey root, const std::string& subKey) {
    std::string folder = keyFolder(root, subKey, "SHDeleteKey", "SHDeletKey");
    // removeTree returns true for a path that does not exist, so deleting a missing key succeeds.
    if (!removeTree(folder))
        throw ConfigNtException(formatText("SHDeleteKey Exception - SHDeletKey(%s\\%s)", rootKeyName(root), subKey.c_str()));
}

}  // namespace qdn::platform
