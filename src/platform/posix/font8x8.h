// The preview window's character shapes: an 8 x 8-pixel bitmap for every
// printable ASCII character, drawn for this program. Glyphs keep the left
// column and the two right columns clear, so neighbouring characters never touch.
#pragma once

#include <array>
#include <cstdint>

namespace ggx {

/// One character: 8 rows from the top, each a byte whose bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 8>;

/// The shape of byte `c`: its own glyph for 0x20 to 0x7E, a hollow box for
/// anything else (a byte of a non-ASCII character, a control character).
const Glyph& glyphFor(char c);

}  // namespace ggx
