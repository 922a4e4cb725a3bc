#pragma once
// The HTTP text the client writes and reads: request templates and the
// pieces of an answer head (status, Content-Length, body start).
#include <optional>
#include <string>
#include <string_view>

namespace tiklo::https {

// Content kinds of the send operations.
enum ContentKind : int {
  kContentForm = 1,  // application/x-www-form-urlencoded
  kContentJson = 2,  // application/json
};

// POST request for a content kind: object (path and query), host name alone,
// Content-Length = byte count of the UTF-8 body. Any other kind gives an
// empty request.
std::string BuildPostRequest(int contentKind, std::string_view object, std::string_view host,
                             std::string_view body);
// HTTP/1.1 download request: no body, Content-Length 0, keep-alive.
std::string BuildDownloadRequest(std::string_view object, std::string_view host);

// Position of the first "\r\n\r\n", npos when the head is not complete.
size_t HeadEnd(std::string_view text);
// The body after the first blank line when that line starts after position 0;
// nullopt otherwise (no complete head).
std::optional<std::string> BodyAfterHead(std::string_view text);
// Status code of the status line ("HTTP/1.x 200 ..."); nullopt when the line
// is not an HTTP status line.
std::optional<int> StatusCode(std::string_view head);
// Value of a header (name without regard to case); nullopt when absent.
std::optional<std::string> HeaderValue(std::string_view head, std::string_view name);
// Content-Length of a head: nullopt when absent or not a decimal number.
std::optional<long long> ContentLength(std::string_view head);

}  // namespace tiklo::https
