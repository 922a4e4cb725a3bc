#pragma once
// Reading answer fields as text. A path is one of four forms: "key" (top
// level), "result.key", "result.object.key", or "result.array[].key" (the key
// of every element of an array inside "result"). The value becomes text by
// its kind; a missing key gives the kind's empty value. Nothing here throws,
// whatever the JSON holds.
#include <json/json.h>

#include <string>
#include <string_view>
#include <vector>

namespace tiklo::server {

enum class FieldKind {
  String,   // as it is; "" when missing
  Integer,  // decimal; "0" when missing
  Boolean,  // "true"/"false"; "false" when missing
  Number6,  // "%f"; "0.000000" when missing
  Number1,  // "%.1f"; "0.0" when missing
};

// One value as text by kind (a null value is "missing").
std::string ValueText(const Json::Value& value, FieldKind kind);

// True when the path has the array form "result.array[].key".
bool IsArrayPath(std::string_view path);

// Text of a field. Array paths give the list form "<count>|<v1>|<v2>|...|"
// ("0|" for a missing or empty array); an unknown path form gives "0|".
std::string FieldText(const Json::Value& root, std::string_view path, FieldKind kind);
// The values of an array path, one per element; empty for a missing array or
// an unknown path form.
std::vector<std::string> FieldList(const Json::Value& root, std::string_view path, FieldKind kind);
// Splits the list form: the count before the first "|", then that many items
// (fewer when the text holds fewer).
std::vector<std::string> SplitList(std::string_view text);
// The array at "result.<name>" itself (null when absent).
const Json::Value& ResultArray(const Json::Value& root, std::string_view name);

}  // namespace tiklo::server
