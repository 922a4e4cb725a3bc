/*
 * Builds the JSON request body of one exchange and parses the server's answer into the record of
 * the exchange type. AddField accumulates into request_, element_ and array_ until BuildRequest
 * writes the text and empties all three. SetType must come before Parse: it picks and resets the
 * record that Parse fills, and it decides whether the UTF-8 check is skipped. LogAnswer writes the
 * answer to the debug log, masked, and for some stages outside the test modes also passes it
 * through XorBase64.
 */
#include "agent/server/ServerMessage.h"

#include <cstdlib>
#include <memory>

#include "agent/server/SecretMask.h"
#include "common/SimpleLog.h"

namespace tiklo::server {

// The text is not validated: strtoll and strtod stop at the first unusable character, so "12ab"
// gives 12 and "abc" gives 0. Any bool text other than exactly "true", including "TRUE", gives
// false. Unknown kinds fall back to a string.
Json::Value TypedValue(const std::string& value, int kind) {
  switch (kind) {
    case kValueInt:
      return Json::Value(static_cast<Json::Int64>(std::strtoll(value.c_str(), nullptr, 10)));
    case kValueBool:
      return Json::Value(value == "true");
    case kValueNumber:
      return Json::Value(std::strtod(value.c_str(), nullptr));
    default:
      return Json::Value(value);
  }
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, value);
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned int cp;
    // An ASCII byte has no continuation bytes to check.
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its n continuation bytes need indexes i..i+n, so i+n must be below the
    // size; a sequence cut off at the end fails.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point for each sequence length; anything smaller is an overlong encoding,
    // e.g. C0 80 decodes to 0 but n=1 needs at least 0x80. Values above 0x10FFFF and UTF-16
    // surrogates are rejected too.
    static const unsigned int kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

CServerMessage::CServerMessage(Stage stage) : stage_(stage) {}

void CServerMessage::SetLogMode(const std::string& envMode, unsigned char recvLogMask) {
  envMode_ = envMode;
  recvLogMask_ = recvLogMask;
}

void CServerMessage::SetType(int type) {
  type_ = type;
  switch (type) {
    // Only the record of the new type is reset; records of other types keep their last parsed
    // values.
    case kPosRegister: register_ = {}; break;
    case kConfirmService: services_ = {}; break;
    case kCertification: auth_ = {}; break;
    case kApproval: approval_ = {}; break;
    case kCancel: cancel_ = {}; break;
    case kPayData: payData_ = {}; break;
    case kBizNumberChange: bizNumber_ = {}; break;
    default: break;
  }
}

void CServerMessage::AddField(const std::string& first, const std::string& second, const std::string& value, int kind,
                              bool last, int mode) {
  switch (mode) {
    case kFieldRoot:
      request_[first] = TypedValue(value, kind);
      break;
    case kFieldNested:
      if (!request_[first].isObject()) request_[first] = Json::Value(Json::objectValue);
      // In nested mode only kind 1 is converted; bool and number kinds stay strings here.
      request_[first][second] = kind == kValueInt ? TypedValue(value, kValueInt) : Json::Value(value);
      break;
    case kFieldArrayElement:
      // array_ holds every element appended since the last BuildRequest, so each `last` call
      // writes all of them under `first`.
      element_[second] = TypedValue(value, kind);
      if (last) {
        array_.append(element_);
        request_[first] = array_;
        // The next element starts as a fresh object, so it does not inherit keys from this one.
        element_ = Json::Value(Json::objectValue);
      }
      break;
    default:
      TLOG(LOG_ERROR, "[CServerMessage] AddField unknown mode [%d] [%s]", mode, first.c_str());
      break;
  }
}

std::string CServerMessage::BuildRequest() {
  // The line feed is added here because CompactJson adds none.
  std::string text = CompactJson(request_) + "\n";
  // The reset happens whether or not the request is later sent successfully.
  request_ = Json::Value(Json::objectValue);
  element_ = Json::Value(Json::objectValue);
  array_ = Json::Value(Json::arrayValue);
  return text;
}

void CServerMessage::LogAnswer(const std::string& text) const {
  if (!Log().Enabled(LOG_DEBUG)) return;
  std::string masked = MaskSecrets(text);
  // Modes T, B and D always log the masked text plainly. Any other mode, including the default
  // "R", uses XorBase64 with recvLogMask_ when the stage asks for a masked log.
  bool testEnv = envMode_ == "T" || envMode_ == "B" || envMode_ == "D";
  if (StageInfo(stage_).maskedRecvLog && !testEnv)
    Log().Print(LOG_DEBUG, "RECV_DATA ENCRIPT: [%s]", XorBase64(masked, recvLogMask_).c_str());
  else
    Log().Print(LOG_DEBUG, "RECV_DATA : [%s]", masked.c_str());
}

int CServerMessage::Parse(const std::string& answer) {
  // raw_ keeps the bytes as received, even when the UTF-8 check empties the parsed text.
  raw_ = answer;
  // root_ is cleared first, so a failed parse leaves AnswerRoot null rather than holding the
  // previous answer.
  root_ = Json::Value();
  // Answers are UTF-8; text that is not becomes empty and fails below.
  std::string text = (type_ == kPayData || IsValidUtf8(answer)) ? answer : std::string();
  LogAnswer(text);

  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value root;
  bool parsed = false;
  try {
    // An empty text is never handed to the reader, so it takes the failure path.
    parsed = !text.empty() && reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception& e) {
    // The reader throws on input nested too deeply.
    errors = e.what();
  }
  // A JSON array, number or string at the top level fails in the same way as a syntax error.
  if (!parsed || !root.isObject()) {
    TLOG(LOG_DEBUG, "PARSING FAIL MGS : [%s]", errors.c_str());
    TLOG(LOG_ERROR, "JsonReadData FAIL");
    return 0;
  }
  root_ = root;
  // Types without a record here still return 1 and only set AnswerRoot.
  switch (type_) {
    case kPosRegister: FillRecord(root_, register_); break;
    case kConfirmService: FillRecord(root_, services_); break;
    case kCertification: FillRecord(root_, auth_); break;
    case kApproval: FillRecord(root_, approval_); break;
    case kCancel: FillRecord(root_, cancel_); break;
    case kPayData: FillRecord(root_, payData_); break;
    case kBizNumberChange: FillRecord(root_, bizNumber_); break;
    default: break;
  }
  return 1;
}

}  // namespace tiklo::server
