#include "agent/gateway/RequestFraming.h"

namespace tiklo::gateway {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes `in` onto `out`. Returns how many input bytes were consumed: an
// escape at the end without its two characters is left unconsumed. `ended`
// turns true when a zero byte was produced (the text ends there).
size_t DecodeInto(std::string_view in, std::string& out, bool* ended) {
  size_t i = 0;
  for (; i < in.size(); ++i) {
    char c = in[i];
    char b;
    if (c == '+') {
      b = ' ';
    } else if (c == '%') {
      if (i + 2 >= in.size()) return i;
      int hi = HexValue(in[i + 1]);
      int lo = HexValue(in[i + 2]);
      i += 2;
      if (hi < 0) continue;
      b = static_cast<char>(lo < 0 ? hi : hi * 16 + lo);
    } else {
      b = c;
    }
    if (b == '\0') {
      *ended = true;
      return in.size();
    }
    out.push_back(b);
  }
  return i;
}

}  // namespace

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ended = false;
  DecodeInto(text, out, &ended);
  return out;
}

std::optional<std::string> ExtractPayload(std::string_view text) {
  size_t start = text.find(kFrameStart);
  if (start == std::string_view::npos) return std::nullopt;
  start += kFrameStart.size();
  size_t end = text.find(kFrameEnd, start);
  if (end == std::string_view::npos || end == start) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned min;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

FrameState CRequestAccumulator::Append(std::string_view chunk) {
  if (state_ == FrameState::Complete || state_ == FrameState::NoMarkers || state_ == FrameState::TooLarge)
    return state_;
  size_t zero = chunk.find('\0');
  if (zero != std::string_view::npos) chunk = chunk.substr(0, zero);
  rawSize_ += chunk.size();
  if (rawSize_ == 0) return state_ = FrameState::Empty;

  // Only the new end of the text needs a look for the end marker.
  size_t from = text_.size() > kFrameEnd.size() ? text_.size() - kFrameEnd.size() : 0;
  if (!urlDecode_) {
    text_.append(chunk);
  } else if (!ended_) {
    // An escape split between reads waits for its second half.
    std::string work = std::move(pending_);
    work.append(chunk);
    size_t used = DecodeInto(work, text_, &ended_);
    pending_ = ended_ ? std::string() : work.substr(used);
  }

  if (text_.find(kFrameEnd, from) == std::string::npos) {
    state_ = rawSize_ > maxBytes_ ? FrameState::TooLarge : FrameState::Partial;
    return state_;
  }
  auto payload = ExtractPayload(text_);
  if (!payload) {
    // The listener reads up to the first end marker; a frame without a start
    // marker before it, or with nothing between, is unusable.
    return state_ = FrameState::NoMarkers;
  }
  payload_ = std::move(*payload);
  return state_ = FrameState::Complete;
}

void CRequestAccumulator::Reset() {
  rawSize_ = 0;
  text_.clear();
  pending_.clear();
  ended_ = false;
  payload_.clear();
  state_ = FrameState::Empty;
}

}  // namespace tiklo::gateway
