/*
 * Writes HTTP request text and picks apart answer heads by plain string scanning. The two builders
 * produce complete request text ready to send. HeadEnd marks where the head stops; StatusCode,
 * HeaderValue and ContentLength read from the head, and BodyAfterHead returns what follows it.
 */
#include "agent/server/https/HttpText.h"

#include <cctype>
#include <cstdio>

namespace tiklo::https {

namespace {
const char* ContentTypeOf(int contentKind) {
  switch (contentKind) {
    case kContentForm: return "application/x-www-form-urlencoded";
    case kContentJson: return "application/json";
    default: return nullptr;
  }
}

// Compares with ASCII case folding, using tolower on unsigned bytes.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A trailing '\r' is removed too, so a header line cut without its line end still trims cleanly.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string BuildPostRequest(int contentKind, std::string_view object, std::string_view host, std::string_view body) {
  const char* type = ContentTypeOf(contentKind);
  // Unknown kinds yield an empty string instead of a request.
  if (!type) return {};
  std::string out;
  out.reserve(128 + object.size() + host.size() + body.size());
  out.append("POST ").append(object).append(" HTTP/1.0\r\n");
  out.append("Content-Type: ").append(type).append("\r\n");
  out.append("Host: ").append(host).append("\r\n");
  // The length is the byte count; for example, a body "{}\n" gives "Content-Length: 3".
  out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  out.append(body);
  return out;
}

std::string BuildDownloadRequest(std::string_view object, std::string_view host) {
  std::string out;
  out.append("POST ").append(object).append(" HTTP/1.1\r\n");
  out.append("Content-Type: application/x-www-form-urlencoded\r\n");
  out.append("Host: ").append(host).append("\r\n");
  out.append("Content-Length: 0\r\n");
  // This header is written without a space after the colon.
  out.append("Connection:Keep-Alive\r\n\r\n");
  return out;
}

size_t HeadEnd(std::string_view text) { return text.find("\r\n\r\n"); }

std::optional<std::string> BodyAfterHead(std::string_view text) {
  size_t pos = HeadEnd(text);
  // Position 0 means the text starts with the blank line and has no status line, so it is refused.
  // A head with nothing after it gives an empty body.
  if (pos == std::string_view::npos || pos == 0) return std::nullopt;
  return std::string(text.substr(pos + 4));
}

std::optional<int> StatusCode(std::string_view head) {
  if (head.substr(0, 5) != "HTTP/") return std::nullopt;
  size_t sp = head.find(' ');
  // Three digits must follow the first space; for example, "HTTP/1.1 200 OK" has its space at 8,
  // and digits 9 to 11 give 200.
  if (sp == std::string_view::npos || sp + 4 > head.size()) return std::nullopt;
  int code = 0;
  for (size_t i = sp + 1; i < sp + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(head[i]))) return std::nullopt;
    code = code * 10 + (head[i] - '0');
  }
  // A fourth digit or another character right after the code fails, as in "HTTP/1.1 2000"; the end
  // of the head, a space or '\r' is accepted.
  if (sp + 4 < head.size() && head[sp + 4] != ' ' && head[sp + 4] != '\r') return std::nullopt;
  return code;
}

std::optional<std::string> HeaderValue(std::string_view head, std::string_view name) {
  size_t end = HeadEnd(head);
  // The head is cut after the last header's "\r\n", so the body is never searched and the last
  // line still ends in a line break.
  if (end != std::string_view::npos) head = head.substr(0, end + 2);
  size_t pos = head.find("\r\n");  // skip the status line
  // Text without any "\r\n" has no header lines, so nullopt is returned.
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t next = head.find("\r\n", start);
    std::string_view line = head.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), name))
      return std::string(Trim(line.substr(colon + 1)));
    pos = next;
  }
  return std::nullopt;
}

std::optional<long long> ContentLength(std::string_view head) {
  auto value = HeaderValue(head, "Content-Length");
  // Allowing at most 18 digits keeps n below 10^18, so it cannot overflow long long; signs and
  // empty values are refused.
  if (!value || value->empty() || value->size() > 18) return std::nullopt;
  long long n = 0;
  for (char c : *value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace tiklo::https
