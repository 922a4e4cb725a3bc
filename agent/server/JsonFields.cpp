/*
 * Reads answer fields out of parsed JSON by dotted path and renders them as text. Accepted paths
 * are "key", "result.key", "result.obj.key" and "result.arr[].key"; any other form gives "0|".
 * FieldText renders array paths as a counted list "N|v1|v2|", which SplitList turns back into
 * items. Missing members read as JSON null, which ValueText turns into the kind's default: "",
 * "0", "false" or a zero number.
 */
#include "agent/server/JsonFields.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tiklo::server {

namespace {
// Non-objects and missing keys both yield the shared null value, so chained lookups need no null
// checks.
const Json::Value& Member(const Json::Value& v, std::string_view key) {
  if (!v.isObject()) return Json::Value::nullSingleton();
  const Json::Value* found = v.find(key.data(), key.data() + key.size());
  return found ? *found : Json::Value::nullSingleton();
}

// Empty segments are kept: "a..b" gives "a", "", "b", and an empty path gives one empty part,
// which the callers treat as invalid.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Requires at least one character before "[]", so "[]" alone does not count.
bool EndsWithBrackets(std::string_view s) { return s.size() > 2 && s.substr(s.size() - 2) == "[]"; }

double NumberOf(const Json::Value& v) {
  if (v.isNumeric() && !v.isBool()) return v.asDouble();
  if (v.isBool()) return v.asBool() ? 1 : 0;
  // strtod reads a leading number: "3.7kg" gives 3.7 and "abc" gives 0.
  if (v.isString()) return std::strtod(v.asCString(), nullptr);
  return 0;
}

std::string Printf(const char* fmt, double d) {
  char buf[512];
  // The result is whatever snprintf wrote, cut to 511 characters if longer.
  std::snprintf(buf, sizeof buf, fmt, d);
  return buf;
}

struct ArrayRef {
  const Json::Value* array;  // null: missing
  std::string_view key;
};
// The array and element key of an array path; nullopt for other forms.
std::optional<ArrayRef> ArrayOf(const Json::Value& root, std::string_view path) {
  auto parts = SplitPath(path);
  if (parts.size() != 3 || parts[0] != "result" || !EndsWithBrackets(parts[1]) || parts[2].empty()) return std::nullopt;
  const Json::Value& arr = Member(Member(root, "result"), parts[1].substr(0, parts[1].size() - 2));
  return ArrayRef{arr.isArray() ? &arr : nullptr, parts[2]};
}
}  // namespace

std::string ValueText(const Json::Value& v, FieldKind kind) {
  switch (kind) {
    case FieldKind::String:
      if (v.isString()) return v.asString();
      if (v.isBool()) return v.asBool() ? "true" : "false";
      if (v.isInt64()) return std::to_string(v.asInt64());
      if (v.isUInt64()) return std::to_string(v.asUInt64());
      if (v.isDouble()) return v.asString();
      return {};
    case FieldKind::Integer:
      if (v.isInt64()) return std::to_string(v.asInt64());
      if (v.isUInt64()) return std::to_string(v.asUInt64());
      if (v.isDouble()) {
        double d = v.asDouble();
        // Doubles are truncated toward zero (12.9 gives "12"); outside about ±9.2e18, where long
        // long would overflow, the text is "0".
        return (d > -9.2e18 && d < 9.2e18) ? std::to_string(static_cast<long long>(d)) : "0";
      }
      if (v.isBool()) return v.asBool() ? "1" : "0";
      // strtoll reads a leading integer: "42abc" gives "42" and "abc" gives "0".
      if (v.isString()) return std::to_string(std::strtoll(v.asCString(), nullptr, 10));
      return "0";
    case FieldKind::Boolean:
      if (v.isBool()) return v.asBool() ? "true" : "false";
      // Only the exact string "true" counts; "TRUE" or "1" give "false".
      if (v.isString()) return v.asString() == "true" ? "true" : "false";
      return "false";
    case FieldKind::Number6:
      // %f prints six decimals, so 12.5 becomes "12.500000"; the "%.1f" case below gives "12.5".
      return Printf("%f", NumberOf(v));
    case FieldKind::Number1:
      return Printf("%.1f", NumberOf(v));
  }
  return {};
}

bool IsArrayPath(std::string_view path) {
  auto parts = SplitPath(path);
  return parts.size() == 3 && parts[0] == "result" && EndsWithBrackets(parts[1]);
}

std::vector<std::string> FieldList(const Json::Value& root, std::string_view path, FieldKind kind) {
  std::vector<std::string> out;
  auto ref = ArrayOf(root, path);
  if (!ref || !ref->array) return out;
  // Elements that are not objects or that lack the key add the kind's default, so the list keeps
  // one entry per element.
  for (const auto& element : *ref->array) out.push_back(ValueText(Member(element, ref->key), kind));
  return out;
}

std::string FieldText(const Json::Value& root, std::string_view path, FieldKind kind) {
  auto parts = SplitPath(path);
  // Any empty segment, as in "result..x", makes the path invalid.
  for (auto p : parts)
    if (p.empty()) return "0|";
  // A single plain name reads from the root: "code" reads root["code"].
  if (parts.size() == 1 && !EndsWithBrackets(parts[0])) return ValueText(Member(root, parts[0]), kind);
  if (parts[0] != "result") return "0|";
  const Json::Value& result = Member(root, "result");
  if (parts.size() == 2 && !EndsWithBrackets(parts[1])) return ValueText(Member(result, parts[1]), kind);
  if (parts.size() == 3 && !EndsWithBrackets(parts[2])) {
    if (!EndsWithBrackets(parts[1])) return ValueText(Member(Member(result, parts[1]), parts[2]), kind);
    // For example, "result.items[].name" over [{"name":"a"},{"name":"b"}] gives "2|a|b|", and a
    // missing array gives "0|".
    auto list = FieldList(root, path, kind);
    std::string text = std::to_string(list.size()) + "|";
    for (const auto& item : list) text += item + "|";
    return text;
  }
  return "0|";
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> out;
  size_t bar = text.find('|');
  if (bar == std::string_view::npos) return out;
  // A count prefix that is not a number reads as 0 and gives no items.
  long count = std::strtol(std::string(text.substr(0, bar)).c_str(), nullptr, 10);
  size_t pos = bar + 1;
  // Stops at the count or at the last bar, so "3|a|b|" yields two items, and any text after the
  // final bar is dropped.
  for (long i = 0; i < count && pos <= text.size(); ++i) {
    size_t next = text.find('|', pos);
    if (next == std::string_view::npos) break;
    out.emplace_back(text.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

const Json::Value& ResultArray(const Json::Value& root, std::string_view name) {
  const Json::Value& arr = Member(Member(root, "result"), name);
  // A missing or non-array member gives the null value, whose size is 0.
  return arr.isArray() ? arr : Json::Value::nullSingleton();
}

}  // namespace tiklo::server
