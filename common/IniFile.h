#pragma once
// INI files with the behaviour of the classic profile functions: sections and
// keys match without regard to case, blanks around values are trimmed, missing
// keys give the caller's default, and writing one key keeps every other line
// of the file byte for byte. On disk the text is code page 949; callers use
// UTF-8. Writes go to a temporary file that is renamed over the old one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tiklo::ini {

enum class FileMode {
  Normal,  // new files 0644, existing files keep their mode
  Secret,  // files that hold keys or tokens: always 0600
};

// Reads a value; `maxBytes` (when not 0) cuts the code page 949 text to that
// many bytes without splitting a double-byte character, as a fixed buffer would.
std::string GetString(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t maxBytes = 0);
// Decimal value; text that is not a number gives 0 (as atoi), a missing key the default.
int GetInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue);
// True when the key is present in the section (even with an empty value).
bool HasKey(const std::string& path, std::string_view section, std::string_view key);
// Section names in file order.
std::vector<std::string> SectionNames(const std::string& path);

bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, FileMode mode = FileMode::Normal);
bool DeleteKey(const std::string& path, std::string_view section, std::string_view key,
               FileMode mode = FileMode::Normal);
bool DeleteSection(const std::string& path, std::string_view section, FileMode mode = FileMode::Normal);

// The same operations on file bytes in memory (code page 949), for the file
// functions above and for tests.
class Document {
 public:
  explicit Document(std::string bytes = {});
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;  // cp949 bytes
  bool Has(std::string_view section, std::string_view key) const;
  std::vector<std::string> Sections() const;
  void Set(std::string_view section, std::string_view key, std::string_view value);  // cp949 bytes
  bool Remove(std::string_view section, std::string_view key);
  bool RemoveSection(std::string_view section);
  const std::string& Bytes() const { return bytes_; }

 private:
  struct Line {
    size_t begin;  // offset of the line's first byte
    size_t end;    // offset just past its line break
    std::string_view content;  // without the line break
  };
  std::vector<Line> Lines() const;
  std::string Eol() const;
  std::string bytes_;
};

// Reads a whole file; nullopt when it cannot be read. Writes a whole file
// through a temporary file and rename.
std::optional<std::string> ReadFileBytes(const std::string& path);
bool WriteFileAtomic(const std::string& path, std::string_view bytes, FileMode mode);

}  // namespace tiklo::ini
