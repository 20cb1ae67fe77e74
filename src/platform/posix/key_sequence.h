// How the bytes a terminal sends become key presses: a key that sends several
// bytes (an arrow "ESC [ A", a function key "ESC O P" or "ESC [ 1 5 ~", an
// Alt chord, a UTF-8 character) is one key press, every other byte is one.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace ggx {

/// The key presses found at the front of some terminal input.
struct SplitKeys {
  std::vector<Key> keys;
  std::size_t used = 0;  ///< Bytes taken; the rest starts a key whose bytes are still coming.
};

/// Splits terminal input into key presses. A sequence cut off at the end is
/// left unused, unless `complete` says none of its bytes are still coming:
/// then what has arrived is one key (a lone ESC is the Escape key).
SplitKeys splitKeys(std::string_view bytes, bool complete);

}  // namespace ggx
