// Whether a device is a pseudo-terminal, and whether some process has it as
// its controlling terminal: a terminal window, an ssh login, a shell in a
// multiplexer. Pseudo-terminal numbers are reused as soon as one is let go,
// so a name that was a virtual board's can be someone's terminal a moment
// later; what is written there lands on that program's screen. On Linux each
// process says in /proc/PID/stat which terminal is its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ggx {

/// Whether the character device `device` (a stat's st_rdev) is the slave
/// side of a pseudo-terminal. False where the system does not tell.
bool isPseudoTerminalDevice(dev_t device);

/// The controlling terminal a /proc/PID/stat line names (its tty_nr field,
/// the seventh), in the kernel's encoding; nothing for a line that does not
/// read as one. The process's name may hold blanks and parentheses.
std::optional<std::uint64_t> controllingTerminalField(std::string_view statLine);

/// The kernel's tty_nr encoding of `device`, to compare with the field above.
std::uint64_t ttyNumberOf(dev_t device);

/// Whether any process this one can see has `device` as its controlling
/// terminal. False where the system does not tell (no /proc).
bool isSomeonesControllingTerminal(dev_t device);

}  // namespace ggx
