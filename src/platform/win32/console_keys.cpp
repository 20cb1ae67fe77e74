#include "platform/win32/console_keys.h"

#include <array>
#include <utility>

namespace ggx {
namespace {

constexpr std::array<std::pair<WORD, const char*>, 22> kTerminalKeys = {{
    {VK_UP, "\x1b[A"},     {VK_DOWN, "\x1b[B"},  {VK_RIGHT, "\x1b[C"},   {VK_LEFT, "\x1b[D"},
    {VK_HOME, "\x1b[H"},   {VK_END, "\x1b[F"},   {VK_INSERT, "\x1b[2~"}, {VK_DELETE, "\x1b[3~"},
    {VK_PRIOR, "\x1b[5~"}, {VK_NEXT, "\x1b[6~"}, {VK_F1, "\x1bOP"},      {VK_F2, "\x1bOQ"},
    {VK_F3, "\x1bOR"},     {VK_F4, "\x1bOS"},    {VK_F5, "\x1b[15~"},    {VK_F6, "\x1b[17~"},
    {VK_F7, "\x1b[18~"},   {VK_F8, "\x1b[19~"},  {VK_F9, "\x1b[20~"},    {VK_F10, "\x1b[21~"},
    {VK_F11, "\x1b[23~"},  {VK_F12, "\x1b[24~"},
}};

void appendUtf8(char32_t c, Key& key) {
  const auto byte = [](char32_t bits) {
    return static_cast<char>(static_cast<unsigned char>(bits));
  };
  if (c < 0x80) {
    key += byte(c);
  } else if (c < 0x800) {
    key += byte(0xC0 | (c >> 6));
    key += byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    key += byte(0xE0 | (c >> 12));
    key += byte(0x80 | ((c >> 6) & 0x3F));
    key += byte(0x80 | (c & 0x3F));
  } else {
    key += byte(0xF0 | (c >> 18));
    key += byte(0x80 | ((c >> 12) & 0x3F));
    key += byte(0x80 | ((c >> 6) & 0x3F));
    key += byte(0x80 | (c & 0x3F));
  }
}

}  // namespace

Key keyForVirtualKey(WORD virtualKey) {
  for (const auto& [code, sequence] : kTerminalKeys) {
    if (code == virtualKey) return sequence;
  }
  return {};
}

void TypedCharacters::add(wchar_t unit, std::deque<Key>& keys) {
  const auto value = static_cast<char32_t>(unit);
  if (value >= 0xD800 && value <= 0xDBFF) {
    highSurrogate_ = unit;
    return;
  }
  Key key;
  if (value >= 0xDC00 && value <= 0xDFFF) {
    const auto high = static_cast<char32_t>(highSurrogate_);
    highSurrogate_ = 0;
    if (high == 0) return;  // half a character: nothing that can be shown
    appendUtf8(0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00), key);
  } else {
    highSurrogate_ = 0;
    appendUtf8(value, key);
  }
  keys.push_back(std::move(key));
}

void addKeyEvent(const KEY_EVENT_RECORD& event, TypedCharacters& typed, std::deque<Key>& keys) {
  const wchar_t unit = event.uChar.UnicodeChar;
  if (!event.bKeyDown) {
    if (event.wVirtualKeyCode == VK_MENU && unit != 0) typed.add(unit, keys);
    return;
  }
  const int presses = event.wRepeatCount > 0 ? event.wRepeatCount : 1;
  for (int i = 0; i < presses; ++i) {
    if (unit != 0) {
      typed.add(unit, keys);
    } else if (Key key = keyForVirtualKey(event.wVirtualKeyCode); !key.empty()) {
      keys.push_back(std::move(key));
    }
  }
}

}  // namespace ggx
