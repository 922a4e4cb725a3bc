/*
 * Builds text for the reader display. DisplayLine converts UTF-8 to code page 949 in a fixed
 * 16-byte field, the two layouts join such fields with FS bytes, and AmountLine and AmountDisplay
 * make the centred amount screen. A line with no code page 949 form turns the whole layout into
 * nullopt.
 */
#include "agent/dongle/SignImage.h"

#include "common/Codec.h"

namespace tiklo::dongle {

std::optional<Bytes> DisplayLine(const std::string& utf8) {
  auto cp = Utf8ToCp949(utf8);
  if (!cp) return std::nullopt;
  Bytes line(kDisplayLineBytes, 0);
  std::size_t i = 0;
  while (i < cp->size()) {
    // A byte of 0x81 or more is taken as the lead byte of a two-byte character.
    std::size_t width = (static_cast<unsigned char>((*cp)[i]) >= 0x81) ? 2 : 1;
    // Example: a lead byte at index 15 gives 15 + 2 > 16, so that character is dropped and byte 15
    // stays 0.
    if (i + width > kDisplayLineBytes) break;
    for (std::size_t k = 0; k < width && i + k < cp->size(); ++k) line[i + k] = static_cast<std::uint8_t>((*cp)[i + k]);
    i += width;
  }
  return line;
}

std::optional<Bytes> TwoLineLayout(const std::string& line1, const std::string& line2) {
  auto a = DisplayLine(line1), b = DisplayLine(line2);
  if (!a || !b) return std::nullopt;
  Bytes out{0x01, 0x01, kFs};
  out.insert(out.end(), a->begin(), a->end());
  out.push_back(kFs);
  out.insert(out.end(), b->begin(), b->end());
  out.insert(out.end(), {kFs, kFs, '0'});
  return out;
}

std::optional<Bytes> FourLineLayout(const std::string& line1, const std::string& line2, const std::string& line3,
                                    const std::string& line4) {
  Bytes out{0x01, 0x01};
  for (const std::string* text : {&line1, &line2, &line3, &line4}) {
    auto line = DisplayLine(*text);
    if (!line) return std::nullopt;
    out.insert(out.end(), line->begin(), line->end());
    out.push_back(kFs);
  }
  out.push_back('0');
  return out;
}

std::string AmountLine(const std::string& amount) {
  std::string digits;
  for (char c : amount)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) digits = "0";
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Example: "1500" gets a comma before index 1, where 4 - 1 = 3, giving "1,500". Non-digits
    // were stripped first, so the input "1,500" gives the same result.
    if (i && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  std::string text = grouped + "원";
  std::size_t bytes = Utf8ToCp949Lossy(text).size();
  // Example: "1,500원" is 7 bytes in code page 949, so (16 - 7) / 2 = 4 blanks lead it.
  if (bytes < 15) text = std::string((kDisplayLineBytes - bytes) / 2, ' ') + text;
  return text;
}

AmountScreen AmountDisplay(bool approval, const std::string& amount) {
  return {approval ? "    결제금액" : "    취소금액", AmountLine(amount), "카드 또는 휴대폰", "터치해 주세요."};
}

}  // namespace tiklo::dongle
