// Terminals whose settings this program changed, with the settings to give
// back. Whatever way the program ends (return, exit, a signal whose default
// action ends it, an abort), every terminal recorded here is put back first,
// the last one recorded first: two records of one device (the keyboard named
// as the port too) leave it as it was before the first.
#pragma once

#include <termios.h>

namespace ggx {

/// Records `found` as what serial line `fd` is to be given back, and that it
/// is held for exclusive use, which giving it back drops too. While any
/// terminal is recorded, each signal still at its default ending action puts
/// them all back before it ends the program; at exit they are put back too.
/// Returns false when the record is full (nothing is then promised for fd).
bool saveLineSettings(int fd, const termios& found);

/// Records `found` as what the keyboard `fd` is to be given back, as
/// saveLineSettings does (its exclusive use is not touched). The keyboard is
/// given back while the program is stopped (Ctrl-Z) too, and put in
/// `keyMode` again when it continues in the foreground.
bool saveKeyboardSettings(int fd, const termios& found, const termios& keyMode);

/// Drops the record of `fd` without touching the terminal (it was given back
/// already, or is being closed).
void forgetTerminalSettings(int fd);

/// Puts `fd` back as it was recorded and drops the record; nothing when fd
/// has no record.
void giveBackTerminalSettings(int fd);

/// Puts every recorded terminal back as it was, the last recorded first; the
/// records stay. Async-signal-safe.
void restoreSavedTerminals();

}  // namespace ggx
