// Reading numbers the way the configuration file and command arguments write
// them: leading blanks skipped; "&H", "&O", "&B" for hexadecimal, octal and
// base 2; otherwise decimal with optional sign, fraction and exponent ("D"
// works as "E"). Trailing text is ignored and no number at all reads as 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace ggx {

/// The number `text` begins with, after leading blanks and tabs; 0 when there is none.
double readNumber(std::string_view text);

/// Nearest integer, an exact half going to the even neighbour (2.5 gives 2,
/// 3.5 gives 4), held as a signed 32-bit integer. Values beyond its range
/// stop at its ends; not-a-number gives 0.
std::int32_t roundHalfEven(double value);

/// readNumber followed by roundHalfEven.
std::int32_t readInteger(std::string_view text);

}  // namespace ggx
