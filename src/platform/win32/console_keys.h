// How Windows key events become key presses: a key that types a character is
// that character in UTF-8 (Enter "\r", Backspace "\b", Ctrl-A "\x01"); a
// navigation or function key is the sequence a terminal sends for it
// ("\x1b[A" for Up), so key presses read the same on every system.
#pragma once

#include <windows.h>

#include <deque>

#include "platform/console.h"

namespace ggx {

/// The key press of a key that types no character; empty for keys that are no
/// key press of their own (Shift, Ctrl, Alt, Windows, the lock keys) and for
/// the rare keys no terminal sends anything for.
Key keyForVirtualKey(WORD virtualKey);

/// Typed UTF-16 code units to key presses; a surrogate pair, which may come
/// in two events, is one character.
class TypedCharacters {
 public:
  /// Appends the key press that `unit` completes, if it completes one.
  void add(wchar_t unit, std::deque<Key>& keys);

 private:
  wchar_t highSurrogate_ = 0;
};

/// Appends the key presses of one console key event: a key going down (as many
/// times as its repeat count says), or the character of an Alt+numpad code,
/// which comes with Alt going up.
void addKeyEvent(const KEY_EVENT_RECORD& event, TypedCharacters& typed, std::deque<Key>& keys);

}  // namespace ggx
