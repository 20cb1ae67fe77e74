// The console preview: the whole 96 x 32 display as text, one character per
// pixel ("*" panel 1, "0" panel 2, "X" panel 3, "#" panel 4, blank when dark),
// between two rules of 96 dashes, followed by a wait for a key.
#pragma once

#include <string>

#include "link/display.h"
#include "services/console_services.h"

namespace ggx {

/// The picture text: a line end, the rule, 32 lines of 96 pixels and " |", the rule.
std::string previewText(const DisplayFrame& frame);

/// Prints the picture and waits for a key; the key is left in the buffer.
void drawPreview(ConsoleServices& console, const DisplayFrame& frame);

}  // namespace ggx
