#include "live/network_text.h"

#include <cstdint>

namespace ggx::live {

namespace {

bool isContinuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

/// The length of the well-formed UTF-8 character at `at` that is no control
/// character, or 0.
std::size_t printableCharacterLength(std::string_view text, std::size_t at) {
  const auto byteAt = [&text](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
  const std::uint8_t lead = byteAt(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // the range the second byte must lie in
  std::uint8_t high = 0xBF;
  if (lead == 0xC2) {
    low = 0xA0;  // U+0080 to U+009F are the C1 controls (0x9B starts a terminal escape)
    length = 2;
  } else if (lead > 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byteAt(at + 1) < low || byteAt(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(byteAt(at + i))) return 0;
  }
  return length;
}

}  // namespace

std::string printableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = printableCharacterLength(text, at);
    if (length > 0 && text[at] != '\\' && text[at] != '"') {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(text[at]);
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
    ++at;
  }
  return shown;
}

}  // namespace ggx::live
