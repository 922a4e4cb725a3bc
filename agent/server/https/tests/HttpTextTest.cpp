/*
 * Tests for the HttpText helpers. They pin the exact POST and download request texts, check that
 * Content-Length counts bytes, and check how body, status, Content-Length and other header values
 * are taken from an answer head. Each case uses literal strings and compares either the whole
 * result or its optional.
 */
#include "agent/server/https/HttpText.h"

#include <gtest/gtest.h>

namespace tiklo::https {
namespace {

TEST(HttpText, PostTemplatesByContentKind) {
  struct Case {
    int kind;
    const char* expected;
  };
  // Kinds outside the known ones, such as 0 and 3, must give an empty request rather than a
  // default template.
  const Case cases[] = {
      {kContentForm,
       "POST /a?b=1 HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: pay.example\r\n"
       "Content-Length: 3\r\n\r\nx=1"},
      {kContentJson,
       "POST /a?b=1 HTTP/1.0\r\nContent-Type: application/json\r\nHost: pay.example\r\nContent-Length: 3\r\n\r\nx=1"},
      {0, ""},
      {3, ""},
  };
  // The kind is streamed into the failure message so a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(BuildPostRequest(c.kind, "/a?b=1", "pay.example", "x=1"), c.expected) << c.kind;
}

TEST(HttpText, ContentLengthCountsUtf8Bytes) {
  std::string body = "{\"productName\":\"똠뷁\"}";  // two syllables, six bytes
  std::string req = BuildPostRequest(kContentJson, "/p", "h", body);
  EXPECT_NE(req.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  // A UTF-8 body whose byte length differs from its character count, so Content-Length must count
  // bytes.
  EXPECT_EQ(body.size(), 24u);  // 18 ASCII bytes and 2 x 3
}

TEST(HttpText, DownloadTemplate) {
  // The download request uses HTTP/1.1 with an empty body and a fixed Connection header.
  EXPECT_EQ(BuildDownloadRequest("/files/a.bin", "h"),
            "POST /files/a.bin HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: h\r\n"
            "Content-Length: 0\r\nConnection:Keep-Alive\r\n\r\n");
}

TEST(HttpText, BodyAfterHead) {
  // The body starts right after the first blank line; a head with no body gives an empty string,
  // not nullopt.
  EXPECT_EQ(BodyAfterHead("HTTP/1.0 200 OK\r\nA: b\r\n\r\n{\"x\":1}"), std::optional<std::string>("{\"x\":1}"));
  EXPECT_EQ(BodyAfterHead("HTTP/1.0 200 OK\r\n\r\n"), std::optional<std::string>(""));
  EXPECT_FALSE(BodyAfterHead("HTTP/1.0 200 OK\r\nA: b\r\n"));
  // The end of the head must follow a status line, so a leading blank line does not count.
  EXPECT_FALSE(BodyAfterHead("\r\n\r\nbody"));  // the blank line must not start the text
  EXPECT_FALSE(BodyAfterHead(""));
}

TEST(HttpText, HeadFields) {
  // Header names match without regard to case, and leading spaces in the value are skipped, as
  // "content-length:  42" shows.
  std::string head = "HTTP/1.1 200 OK\r\ncontent-length:  42\r\nX-A: b\r\n\r\n";
  EXPECT_EQ(StatusCode(head), 200);
  EXPECT_EQ(ContentLength(head), 42);
  EXPECT_EQ(HeaderValue(head, "x-a"), std::optional<std::string>("b"));
  EXPECT_FALSE(HeaderValue(head, "Missing"));
  EXPECT_EQ(StatusCode("HTTP/1.0 404 Not Found\r\n\r\n"), 404);
  EXPECT_FALSE(StatusCode("garbage"));
  // A status code must be exactly three digits, and a Content-Length with trailing characters is
  // rejected.
  EXPECT_FALSE(StatusCode("HTTP/1.0 2000 OK\r\n"));
  EXPECT_FALSE(ContentLength("HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n"));
  EXPECT_FALSE(ContentLength("HTTP/1.1 200 OK\r\n\r\n"));
  // A header named in the body does not count.
  EXPECT_FALSE(ContentLength("HTTP/1.1 200 OK\r\n\r\nContent-Length: 5\r\n"));
}

}  // namespace
}  // namespace tiklo::https
