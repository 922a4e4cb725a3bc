#pragma once
// JSON text helpers shared by the request record and the replies.
#include <json/json.h>

#include <optional>
#include <string>

namespace tiklo::gateway {

// The styled layout of the replies: three-blank indentation, right margin 74,
// members in ascending byte order, a line feed at the end; non-ASCII text is
// written as UTF-8, not as \u escapes.
std::string StyledJson(const Json::Value& value);

// Reads `text` (comments allowed, any root value). On failure `error` holds
// the reader's formatted messages.
bool ReadJson(const std::string& text, Json::Value* root, std::string* error);

// A member as text: strings as they are, numbers and booleans as their text,
// null or absent as empty text; nullopt for an array or an object.
std::optional<std::string> MemberText(const Json::Value& object, const char* name);

}  // namespace tiklo::gateway
