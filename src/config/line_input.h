// Answers typed at the console during setup: a line read key by key with echo
// and backspace editing, and the first field of that line taken as text or as
// an integer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/console_services.h"

namespace ggx {

/// What one line read leaves for the next: whether it ended on CR, so that
/// the LF of a CR LF pair (piped input) is not taken as an empty line.
struct LineInput {
  bool endedOnCr = false;
  /// A single key was just answered: a line end that comes first went with
  /// it (piped "y\n", or Enter pressed after the key) and is passed over.
  bool afterKey = false;
  /// The last read found no line because Ctrl-D was typed on an empty line.
  bool quit = false;
};

/// Reads one line, echoing each character as typed. CR or LF ends it (the LF
/// of a CR LF pair counts once) and prints CR LF; backspace or DEL removes the
/// last character; keys of more than one byte and other control characters
/// are ignored. When input ends, the text typed so far ends the line as Enter
/// would; with nothing typed there is no line (nothing is printed). Ctrl-D
/// on an empty line gives no line either, as a terminal's line mode has it,
/// and sets `quit`.
std::optional<std::string> readLineInput(ConsoleServices& console, LineInput& state);

/// The first field of a line as text: leading blanks skipped, up to the first
/// comma; blanks inside and at the end stay. A field opening with a double
/// quote runs to the closing quote, and the quotes are dropped.
std::string firstTextField(std::string_view line);

/// The first field of a line as an integer: leading blanks skipped, up to the
/// first comma or blank; decimal (rounded, halves to even) or "&H", "&O",
/// "&B"; anything else gives 0.
std::int32_t firstNumberField(std::string_view line);

}  // namespace ggx
