#include "live/network_text.h"

#include <cstdint>

namespace ggx::live {

namespace {

bool isContinuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

/// Unicode's format characters (general category Cf, as of Unicode 15) and
/// the line and paragraph separators: invisible, yet they reorder text (the
/// bidi overrides), hide it, or end a line where a log reader splits lines.
bool isFormatCharacter(char32_t code) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kFormat[] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const Range& range : kFormat) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

/// The code point of a well-formed character of `length` bytes at `at`.
char32_t codePoint(std::string_view text, std::size_t at, std::size_t length) {
  static constexpr std::uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = static_cast<std::uint8_t>(text[at]) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    code = code << 6 | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
  }
  return code;
}

/// The length of the well-formed UTF-8 character at `at` that is no control
/// character, or 0 (format characters not yet excluded).
std::size_t characterLength(std::string_view text, std::size_t at) {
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

std::size_t printableCharacterLength(std::string_view text, std::size_t at) {
  const std::size_t length = characterLength(text, at);
  if (length > 1 && isFormatCharacter(codePoint(text, at, length))) return 0;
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

std::string addressText(const Ipv4Address& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

}  // namespace ggx::live
