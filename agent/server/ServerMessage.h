#pragma once
// CServerMessage: one stage's request builder and answer records. Requests
// are built field by field with typed values and written compactly with the
// members in ascending byte order; answers are parsed into the record of the
// current exchange type.
#include <json/json.h>

#include <string>

#include "agent/server/ExchangeTypes.h"
#include "agent/server/ResponseRecords.h"

namespace tiklo::server {

// Value kinds of AddField.
enum ValueKind : int { kValueString = 0, kValueInt = 1, kValueBool = 2, kValueNumber = 3 };
// Modes of AddField.
enum FieldMode : int { kFieldArrayElement = 0, kFieldRoot = 1, kFieldNested = 2 };

// The JSON value of a text by kind: integer (decimal conversion), boolean
// (true exactly for "true"), number (floating-point conversion) or string.
Json::Value TypedValue(const std::string& value, int kind);

class CServerMessage {
 public:
  explicit CServerMessage(Stage stage = Stage::Home);

  Stage StageKind() const { return stage_; }
  // ENV_MODE and the mask of the production answer log (the confirm stage's log line).
  void SetLogMode(const std::string& envMode, unsigned char recvLogMask);

  void SetType(int type);
  int Type() const { return type_; }

  // Mode 1: root[first] = typed value. Mode 2: root[first][second] = value
  // (integer for kind 1, else string). Mode 0: element[second] = typed value;
  // with `last` the element is appended to the one array of the request and
  // root[first] becomes the array built so far.
  void AddField(const std::string& first, const std::string& second, const std::string& value, int kind, bool last,
                int mode);
  // Compact text with a line feed at the end; the builder is empty afterwards.
  std::string BuildRequest();

  // 1 when the answer is valid JSON and its fields were taken into the
  // record of the current type, 0 otherwise.
  int Parse(const std::string& answer);

  const std::string& RawAnswer() const { return raw_; }
  const Json::Value& AnswerRoot() const { return root_; }

  const RegisterRecord& Register() const { return register_; }
  const ServiceRecord& Services() const { return services_; }
  const AuthRecord& Auth() const { return auth_; }
  const ApprovalRecord& Approval() const { return approval_; }
  const CancelRecord& Cancel() const { return cancel_; }
  const PayDataRecord& PayData() const { return payData_; }
  const BizNumberRecord& BizNumber() const { return bizNumber_; }

 private:
  void LogAnswer(const std::string& text) const;

  Stage stage_;
  std::string envMode_ = "R";
  unsigned char recvLogMask_ = 0x5A;
  int type_ = 0;

  Json::Value request_{Json::objectValue};
  Json::Value element_{Json::objectValue};
  Json::Value array_{Json::arrayValue};

  std::string raw_;
  Json::Value root_;

  RegisterRecord register_;
  ServiceRecord services_;
  AuthRecord auth_;
  ApprovalRecord approval_;
  CancelRecord cancel_;
  PayDataRecord payData_;
  BizNumberRecord bizNumber_;
};

// Compact JSON text without a trailing line feed.
std::string CompactJson(const Json::Value& value);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace tiklo::server
