// Terminals whose settings this program changed, with the settings to give
// back. Whatever way the program ends (return, exit, a signal whose default
// action ends it, an abort), every terminal recorded here is put back first.
#pragma once

#include <termios.h>

namespace ggx {

/// Records `settings` as what terminal `fd` is to be given back. While any
/// terminal is recorded, each signal still at its default ending action puts
/// them all back before it ends the program; at exit they are put back too.
/// Returns false when the record is full (nothing is then promised for fd).
bool saveTerminalSettings(int fd, const termios& settings);

/// Drops the record of `fd` without touching the terminal (it was given back
/// already, or is being closed).
void forgetTerminalSettings(int fd);

/// Puts `fd` back as it was recorded and drops the record; nothing when fd
/// has no record.
void giveBackTerminalSettings(int fd);

/// Puts every recorded terminal back as it was; the records stay.
/// Async-signal-safe.
void restoreSavedTerminals();

}  // namespace ggx
