#include "agent/gateway/JsonText.h"


namespace tiklo::gateway {

namespace {

// Returns -1 when fewer than four characters remain or any of them is not a hex digit; for
// example, "00e9" gives 233.
int Hex4(const std::string& s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Example: 0xE9 becomes C3 A9, and 0xAC00 becomes EA B0 80.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The styled writer escapes every non-ASCII character; put those back as
// UTF-8 text. In its output a backslash always starts an escape, so escapes of
// control characters and quotes are kept as they are.
std::string UnescapeNonAscii(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // A backslash in the last position has nothing to escape and is copied as is.
    if (in[i] != '\\' || i + 1 >= in.size()) {
      out.push_back(in[i]);
      continue;
    }
    // Two-character escapes such as \n or \" are copied whole, so the escaped character is never
    // taken as the start of a new escape.
    if (in[i + 1] != 'u') {
      out.append(in, i, 2);
      ++i;
      continue;
    }
    int cp = Hex4(in, i + 2);
    if (cp < 0x80) {
      out.append(in, i, 2);
      ++i;
      continue;
    }
    size_t used = 6;
    unsigned code = static_cast<unsigned>(cp);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 12 <= in.size() && in[i + 6] == '\\' && in[i + 7] == 'u') {
      int low = Hex4(in, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((static_cast<unsigned>(cp) - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00);
        used = 12;
      }
    }
    if (code >= 0xD800 && code <= 0xDFFF) {  // a lone surrogate stays escaped
      out.append(in, i, 6);
    } else {
      AppendUtf8(out, code);
    }
    // Minus one because the loop's ++i adds the last step.
    i += used - 1;
  }
  return out;
}

}  // namespace

std::string StyledJson(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;  // the layout the POS programs know
#pragma GCC diagnostic pop
  return UnescapeNonAscii(writer.write(value));
}

// On failure *root is left unchanged; the false argument to parse drops comments instead of
// keeping them in the value.
bool ReadJson(const std::string& text, Json::Value* root, std::string* error) {
  Json::Reader reader;  // default features: comments allowed, any root value
  Json::Value parsed;
  try {
    if (!reader.parse(text, parsed, false)) {
      if (error) *error = reader.getFormattedErrorMessages();
      return false;
    }
  } catch (const std::exception& e) {
    // The reader throws on input nested too deeply.
    if (error) *error = e.what();
    return false;
  }
  *root = std::move(parsed);
  return true;
}

// A non-object, an absent member and a null member all give empty text, so a caller cannot tell
// them apart. Real numbers take jsoncpp's asString text.
std::optional<std::string> MemberText(const Json::Value& object, const char* name) {
  if (!object.isObject()) return std::string();
  const Json::Value* v = object.find(name, name + std::char_traits<char>::length(name));
  if (!v) return std::string();
  switch (v->type()) {
    case Json::nullValue: return std::string();
    case Json::stringValue: return v->asString();
    case Json::booleanValue: return std::string(v->asBool() ? "true" : "false");
    case Json::intValue: return std::to_string(v->asLargestInt());
    case Json::uintValue: return std::to_string(v->asLargestUInt());
    case Json::realValue: return v->asString();
    case Json::arrayValue:
    case Json::objectValue: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tiklo::gateway
