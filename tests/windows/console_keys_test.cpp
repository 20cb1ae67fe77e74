#include "platform/win32/console_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace ggx {
namespace {

KEY_EVENT_RECORD keyEvent(bool down, WORD virtualKey, wchar_t unit, WORD repeat = 1) {
  KEY_EVENT_RECORD event{};
  event.bKeyDown = down ? TRUE : FALSE;
  event.wVirtualKeyCode = virtualKey;
  event.uChar.UnicodeChar = unit;
  event.wRepeatCount = repeat;
  return event;
}

std::vector<Key> keysOf(const std::vector<KEY_EVENT_RECORD>& events) {
  TypedCharacters typed;
  std::deque<Key> keys;
  for (const KEY_EVENT_RECORD& event : events) addKeyEvent(event, typed, keys);
  return {keys.begin(), keys.end()};
}

TEST(ConsoleKeys, EventsBecomeTheKeysATerminalWouldSend) {
  struct Case {
    const char* what;
    std::vector<KEY_EVENT_RECORD> events;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"a letter, down then up", {keyEvent(true, 'A', L'a'), keyEvent(false, 'A', L'a')}, {"a"}},
      {"Enter", {keyEvent(true, VK_RETURN, L'\r')}, {"\r"}},
      {"Backspace", {keyEvent(true, VK_BACK, L'\b')}, {"\b"}},
      {"Escape", {keyEvent(true, VK_ESCAPE, 0x1b)}, {"\x1b"}},
      {"Ctrl-A", {keyEvent(true, 'A', 0x01)}, {"\x01"}},
      {"Up and F5", {keyEvent(true, VK_UP, 0), keyEvent(true, VK_F5, 0)}, {"\x1b[A", "\x1b[15~"}},
      {"Delete", {keyEvent(true, VK_DELETE, 0)}, {"\x1b[3~"}},
      {"modifiers alone are no key",
       {keyEvent(true, VK_SHIFT, 0), keyEvent(true, VK_CONTROL, 0), keyEvent(true, VK_MENU, 0),
        keyEvent(true, VK_CAPITAL, 0), keyEvent(false, VK_SHIFT, 0)},
       {}},
      {"a held key repeats", {keyEvent(true, 'X', L'x', 3)}, {"x", "x", "x"}},
      {"e acute in UTF-8", {keyEvent(true, 0, L'\u00e9')}, {"\xc3\xa9"}},
      {"euro sign", {keyEvent(true, 0, L'\u20ac')}, {"\xe2\x82\xac"}},
      {"a surrogate pair across two events",
       {keyEvent(true, 0, static_cast<wchar_t>(0xD83D)),
        keyEvent(true, 0, static_cast<wchar_t>(0xDE00))},
       {"\xf0\x9f\x98\x80"}},
      {"a lone low surrogate is dropped", {keyEvent(true, 0, static_cast<wchar_t>(0xDE00))}, {}},
      {"an Alt+numpad character comes as Alt goes up",
       {keyEvent(true, VK_MENU, 0), keyEvent(true, VK_NUMPAD6, 0), keyEvent(false, VK_NUMPAD6, 0),
        keyEvent(false, VK_MENU, L'A')},
       {"A"}},
  };
  for (const Case& c : cases) EXPECT_EQ(keysOf(c.events), c.keys) << c.what;
}

}  // namespace
}  // namespace ggx
