/*
 * Google Test cases for request framing: URL decoding, extracting the text between "JSON_DATA=["
 * and "]JSON_END", and CRequestAccumulator. The accumulator collects reads, URL-decoding them
 * first for web installations, until the frame is complete, unusable or larger than the limit
 * given at construction. The UTF-8 validator is checked as well.
 */
#include <gtest/gtest.h>

#include "agent/gateway/RequestFraming.h"

namespace tiklo::gateway {
namespace {

// "+" becomes a space and "%XX" takes two hex digits in either case, as "%e2" shows.
TEST(UrlDecode, DecodesByTheWebRules) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"JSON_DATA%3D%5B%7B%7D%5DJSON_END", "JSON_DATA=[{}]JSON_END"},
      {"a+b", "a b"},
      {"%41%62", "Ab"},
      {"%4G", std::string("\x04", 1)},  // one hex digit: its value
      {"%G1x", "x"},                    // no hex digit: nothing, both consumed
      {"ab%4", "ab"},                   // fewer than two characters: the text ends
      {"ab%", "ab"},
      {"%e2%82%ac", "\xe2\x82\xac"},
      {"a%00b", "a"},  // a decoded zero byte ends the text
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

// The payload runs from the first "JSON_DATA=[" to the next "]JSON_END" after it; an end marker
// before the start is ignored, an empty payload counts as none, and later frames are ignored.
TEST(ExtractPayload, TakesTheTextBetweenTheFirstMarkers) {
  const struct {
    const char* in;
    const char* out;  // nullptr: no payload
  } cases[] = {
      {"JSON_DATA=[{\"a\":1}]JSON_END", "{\"a\":1}"},
      {"junk JSON_DATA=[x]JSON_END tail", "x"},
      {"JSON_DATA=[]JSON_END", nullptr},
      {"JSON_DATA=[x", nullptr},
      {"x]JSON_END", nullptr},
      {"]JSON_END JSON_DATA=[y]JSON_END", "y"},
      {"JSON_DATA=[a]JSON_END JSON_DATA=[b]JSON_END", "a"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto payload = ExtractPayload(c.in);
    if (c.out) {
      ASSERT_TRUE(payload.has_value()) << c.in;
      EXPECT_EQ(*payload, c.out);
    } else {
      EXPECT_FALSE(payload.has_value()) << c.in;
    }
  }
}

// The end marker split as "JSON_" and "END" still completes, so matching runs over the accumulated
// text and not each read alone.
TEST(RequestAccumulator, CompletesWhenTheEndMarkerArrivesInALaterRead) {
  CRequestAccumulator acc(false, 1 << 20);
  EXPECT_EQ(acc.Append("JSON_DATA=[{\"Cmd\":"), FrameState::Partial);
  EXPECT_EQ(acc.Append("\"Status\"}]JSON_"), FrameState::Partial);
  EXPECT_EQ(acc.Append("END"), FrameState::Complete);
  EXPECT_EQ(acc.Payload(), "{\"Cmd\":\"Status\"}");
}

TEST(RequestAccumulator, ClassifiesUnusableFrames) {
  const struct {
    std::vector<std::string> reads;
    FrameState state;
  } cases[] = {
      {{""}, FrameState::Empty},
      {{"JSON_DATA=[]JSON_END"}, FrameState::NoMarkers},
      {{"hello]JSON_END"}, FrameState::NoMarkers},
      {{"JSON_DATA=[x"}, FrameState::Partial},
      // Each read counts up to its first zero byte: the end marker is lost.
      {{std::string("JSON_DATA=[x\0]JSON_END", 22)}, FrameState::Partial},
      {{std::string("JSON_DATA=[x\0zz", 15), "]JSON_END"}, FrameState::Complete},
      {{std::string(2000, 'a')}, FrameState::TooLarge},
  };
  for (const auto& c : cases) {
    // With a limit of 1000 the 2000-byte read is TooLarge; an empty frame and an end marker
    // without a start are NoMarkers, while a start without an end stays Partial.
    CRequestAccumulator acc(false, 1000);
    FrameState state = FrameState::Empty;
    for (const auto& r : c.reads) state = acc.Append(r);
    EXPECT_EQ(state, c.state) << c.reads.front().substr(0, 30);
  }
}

TEST(RequestAccumulator, DecodesWebRequestsAcrossReads) {
  CRequestAccumulator acc(true, 1 << 20);
  // The escape of "]" is split between two reads.
  EXPECT_EQ(acc.Append("JSON_DATA%3D%5B%7B%22Cmd%22%3A+%22Status%22%7D%"), FrameState::Partial);
  EXPECT_EQ(acc.Append("5DJSON_END"), FrameState::Complete);
  EXPECT_EQ(acc.Payload(), "{\"Cmd\": \"Status\"}");
}

TEST(RequestAccumulator, ManySmallReadsStayLinear) {
  CRequestAccumulator acc(true, 1 << 20);
  acc.Append("JSON_DATA=[");
  // Each of the 200,000 one-byte appends must report Partial, and the final payload keeps all
  // 200,000 bytes.
  for (int i = 0; i < 200000; ++i) ASSERT_EQ(acc.Append("a"), FrameState::Partial);
  EXPECT_EQ(acc.Append("]JSON_END"), FrameState::Complete);
  EXPECT_EQ(acc.Payload().size(), 200000u);
}

TEST(Utf8, AcceptsTextAndRejectsBrokenSequences) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("똠 뷁 정상처리"));
  EXPECT_TRUE(IsValidUtf8("\xf0\x9f\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xb0\xa1"));      // code page 949 bytes
  EXPECT_FALSE(IsValidUtf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xe2\x82"));      // cut short
}

}  // namespace
}  // namespace tiklo::gateway
