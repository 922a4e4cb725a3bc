/*
 * Reads and edits INI text stored in code page 949, while callers pass UTF-8. The free functions
 * convert names with ToDisk and load the file through ReadFileBytes into a Document. They then
 * either query it, or edit it and write it back through EditFile and WriteFileAtomic. Document
 * holds the raw bytes and re-splits them into Line records on each call, so edits splice bytes in
 * place and leave every untouched line, its line break and its quoting as they were. Sections and
 * keys are matched by EqualsNoCase, and the small parsers decide which lines are headers or key
 * lines.
 */
#include "common/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Codec.h"

namespace tiklo::ini {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns count as blanks here, so a stray '\r' inside a line never ends up in a name or
// value.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII letters only: bytes of double-byte characters are compared as they are.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Case is folded only when both bytes are ASCII; a byte at or above 0x80 must match exactly,
    // so the second byte of a double-byte character is never folded.
    if (x < 0x80 && y < 0x80) {
      if (std::tolower(x) != std::tolower(y)) return false;
    } else if (x != y) {
      return false;
    }
  }
  return true;
}

// "[name]" -> name; nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view t = Trim(line);
  // Text after the closing bracket is ignored, so "[A] ; note" is section "A"; "[A" with no ']' is
  // not a header.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
  std::string_view t = Trim(line);
  // Lines starting with ';' are comments, and a line without '=' is neither a header nor a key
  // line.
  if (t.empty() || t.front() == ';') return std::nullopt;
  // Only the first '=' splits, so "k=a=b" gives key "k" and value "a=b".
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyLine kl{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
  // One pair of matching quotes around a value is removed.
  if (kl.value.size() >= 2 && (kl.value.front() == '"' || kl.value.front() == '\'') &&
      kl.value.back() == kl.value.front()) {
    // Quotes are stripped after trimming, so blanks inside them survive: a quoted " a " keeps both
    // spaces.
    kl.value = kl.value.substr(1, kl.value.size() - 2);
  }
  return kl;
}

std::string ToDisk(std::string_view utf8) { return Utf8ToCp949Lossy(utf8); }

// A maxBytes of 0 means no limit. Any byte at 0x81 or above is taken as the lead of a two-byte
// character, and the cut stops before a character that would cross the limit: two such characters
// (4 bytes) with maxBytes 3 keep 2 bytes, while "A" and one such character fit exactly in 3.
std::string CutCp949(std::string value, size_t maxBytes) {
  if (maxBytes == 0 || value.size() <= maxBytes) return value;
  size_t i = 0;
  while (i < maxBytes) {
    size_t step = static_cast<unsigned char>(value[i]) >= 0x81 ? 2 : 1;
    if (i + step > maxBytes) break;
    i += step;
  }
  value.resize(i);
  return value;
}

template <typename Edit>
bool EditFile(const std::string& path, FileMode mode, Edit edit) {
  // A failed read and a missing file both give nullopt; access tells them apart.
  auto old = ReadFileBytes(path);
  // A file that exists but cannot be read is never replaced by a new one.
  if (!old && ::access(path.c_str(), F_OK) == 0) return false;
  // A missing file is edited as an empty document, so a write creates it.
  Document doc(old.value_or(std::string()));
  // A false from edit means nothing changed: the file is not rewritten and the call still reports
  // success.
  if (!edit(doc)) return true;  // nothing to change
  return WriteFileAtomic(path, doc.Bytes(), mode);
}

}  // namespace

Document::Document(std::string bytes) : bytes_(std::move(bytes)) {}

// Each Line's begin and end cover the line and its break, while content drops '\n' and one '\r'
// before it: "a\r\nb" gives {0,3,"a"} and {3,4,"b"}. An empty document gives no lines.
std::vector<Document::Line> Document::Lines() const {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes_.size()) {
    size_t nl = bytes_.find('\n', pos);
    size_t end = nl == std::string::npos ? bytes_.size() : nl + 1;
    size_t contentEnd = nl == std::string::npos ? bytes_.size() : nl;
    if (contentEnd > pos && bytes_[contentEnd - 1] == '\r') --contentEnd;
    lines.push_back({pos, end, std::string_view(bytes_).substr(pos, contentEnd - pos)});
    pos = end;
  }
  return lines;
}

// The first line break sets the style for every added line; a document with no break at all,
// including an empty one, gets "\r\n".
std::string Document::Eol() const {
  size_t nl = bytes_.find('\n');
  if (nl == std::string::npos) return "\r\n";
  return (nl > 0 && bytes_[nl - 1] == '\r') ? "\r\n" : "\n";
}

// Each header switches matching on or off, so every section with this name is searched and the
// first matching key wins.
std::optional<std::string> Document::Get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const Line& l : Lines()) {
    if (auto s = SectionOf(l.content)) {
      inSection = EqualsNoCase(*s, section);
      continue;
    }
    if (!inSection) continue;
    if (auto kl = KeyOf(l.content); kl && EqualsNoCase(kl->key, key)) return std::string(kl->value);
  }
  return std::nullopt;
}

bool Document::Has(std::string_view section, std::string_view key) const { return Get(section, key).has_value(); }

std::vector<std::string> Document::Sections() const {
  std::vector<std::string> out;
  for (const Line& l : Lines())
    if (auto s = SectionOf(l.content)) out.emplace_back(*s);
  return out;
}

// Only the first section with this name is edited, because the scan stops at the next header.
// insertAt moves past each non-blank line, so blank lines that close the section stay after the
// new key.
void Document::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string eol = Eol();
  const std::string newLine = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  bool sectionFound = false;
  size_t insertAt = std::string::npos;  // after the last non-blank line of the section
  for (const Line& l : Lines()) {
    if (auto s = SectionOf(l.content)) {
      if (inSection) break;
      inSection = EqualsNoCase(*s, section);
      if (inSection) {
        sectionFound = true;
        insertAt = l.end;
      }
      continue;
    }
    if (!inSection) continue;
    if (auto kl = KeyOf(l.content); kl && EqualsNoCase(kl->key, key)) {
      size_t contentEnd = l.begin + l.content.size();
      // Only the content is replaced, so the old break survives, '\r' included: "x=1\r\n" becomes
      // "x=2\r\n". The new line is written as key=value with no blanks or quotes.
      bytes_.replace(l.begin, contentEnd - l.begin, newLine);
      return;
    }
    if (!Trim(l.content).empty()) insertAt = l.end;
  }
  // With "[A]\nx=1\n\n[B]\n", a new key for A goes in at offset 8, right after "x=1\n" and before
  // the blank line.
  if (sectionFound) {
    std::string add = newLine + eol;
    // The section's last line may be the file's last line without a break.
    if (insertAt > 0 && bytes_[insertAt - 1] != '\n') add = eol + add;
    bytes_.insert(insertAt, add);
    return;
  }
  // When no such section exists, it is appended at the end, after a break is added if the last
  // line lacks one.
  if (!bytes_.empty() && bytes_.back() != '\n') bytes_ += eol;
  bytes_ += "[" + std::string(section) + "]" + eol + newLine + eol;
}

bool Document::Remove(std::string_view section, std::string_view key) {
  bool inSection = false;
  for (const Line& l : Lines()) {
    if (auto s = SectionOf(l.content)) {
      inSection = EqualsNoCase(*s, section);
      continue;
    }
    if (!inSection) continue;
    if (auto kl = KeyOf(l.content); kl && EqualsNoCase(kl->key, key)) {
      // The whole line is erased with its break; false from this method means no match, which
      // EditFile treats as no change.
      bytes_.erase(l.begin, l.end - l.begin);
      return true;
    }
  }
  return false;
}

// Removes the first section of that name from its header up to the next header or the file's end,
// including comments and blank lines; later sections with the same name stay.
bool Document::RemoveSection(std::string_view section) {
  std::vector<Line> lines = Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    auto s = SectionOf(lines[i].content);
    if (!s || !EqualsNoCase(*s, section)) continue;
    size_t end = bytes_.size();
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (SectionOf(lines[j].content)) {
        end = lines[j].begin;
        break;
      }
    }
    bytes_.erase(lines[i].begin, end - lines[i].begin);
    return true;
  }
  return false;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // An interrupted read is retried; any other failure gives nullopt, while an empty file gives
      // an empty string.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, FileMode mode) {
  static std::atomic<unsigned> counter{0};
  // Secret always uses 0600; Normal takes the existing file's permission bits when stat succeeds,
  // and otherwise uses 0644.
  mode_t perm = mode == FileMode::Secret ? 0600 : 0644;
  struct stat st {};
  if (mode == FileMode::Normal && ::stat(path.c_str(), &st) == 0) perm = st.st_mode & 07777;
  // The temporary file sits next to the target, so rename replaces it within one file system. The
  // pid and counter keep names apart across processes and threads, and O_EXCL refuses a name that
  // already exists.
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perm);
  if (fd < 0) return false;
  ::fchmod(fd, perm);  // not narrowed by the umask
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Data is flushed before the rename, so the name never points at unwritten bytes. On any failure
  // the temporary file is removed and the old file is left as it was.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

std::string GetString(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t maxBytes) {
  auto bytes = ReadFileBytes(path);
  std::optional<std::string> raw;
  if (bytes) raw = Document(std::move(*bytes)).Get(ToDisk(section), ToDisk(key));
  // An unreadable file or a missing key gives the default, which is converted and cut to maxBytes
  // just like a stored value.
  std::string value = raw ? *raw : ToDisk(defaultValue);
  return Cp949ToUtf8Lossy(CutCp949(std::move(value), maxBytes));
}

int GetInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) return defaultValue;
  auto raw = Document(std::move(*bytes)).Get(ToDisk(section), ToDisk(key));
  if (!raw) return defaultValue;
  // Text after the leading digits is ignored, and text that is not a number gives 0.
  return std::atoi(raw->c_str());
}

bool HasKey(const std::string& path, std::string_view section, std::string_view key) {
  auto bytes = ReadFileBytes(path);
  return bytes && Document(std::move(*bytes)).Has(ToDisk(section), ToDisk(key));
}

std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<std::string> out;
  if (auto bytes = ReadFileBytes(path))
    for (auto& s : Document(std::move(*bytes)).Sections()) out.push_back(Cp949ToUtf8Lossy(s));
  return out;
}

bool WriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
                 FileMode mode) {
  // Names go through ToDisk, but the value must convert fully; if it does not, the file is left
  // untouched and false is returned.
  auto disk = Utf8ToCp949(value);
  if (!disk) return false;  // never store a half-converted value
  return EditFile(path, mode, [&](Document& d) {
    d.Set(ToDisk(section), ToDisk(key), *disk);
    return true;
  });
}

bool DeleteKey(const std::string& path, std::string_view section, std::string_view key, FileMode mode) {
  // A key that is not present leaves the file as it is and still returns true.
  return EditFile(path, mode, [&](Document& d) { return d.Remove(ToDisk(section), ToDisk(key)); });
}

bool DeleteSection(const std::string& path, std::string_view section, FileMode mode) {
  return EditFile(path, mode, [&](Document& d) { return d.RemoveSection(ToDisk(section)); });
}

}  // namespace tiklo::ini
