// The number reader on any text: settings lines and command arguments come
// from files and command lines that anyone may have written.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "config/number_reader.h"
#include "fuzz_support.h"
#include "interp/command_table.h"

namespace {

using ggx::fuzz::check;

bool sameNumber(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

void checkRounding(double value) {
  const std::int32_t rounded = ggx::roundHalfEven(value);
  if (std::isnan(value)) return check(rounded == 0, "not-a-number rounds to 0");
  if (value >= 2147483647.0) return check(rounded == INT32_MAX, "large values stop at the top");
  if (value <= -2147483648.0) return check(rounded == INT32_MIN, "small values stop at the bottom");
  const double error = static_cast<double>(rounded) - value;
  check(std::fabs(error) <= 0.5, "rounding lands on a nearest integer");
  if (std::fabs(error) == 0.5) check(rounded % 2 == 0, "an exact half goes to the even neighbour");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const double value = ggx::readNumber(text);
  check(ggx::readInteger(text) == ggx::roundHalfEven(value), "readInteger is readNumber rounded");
  // Blanks in front are skipped, and a character that can continue no number
  // ends the number, whatever came before it.
  check(sameNumber(ggx::readNumber(" \t " + text), value), "leading blanks are skipped");
  check(sameNumber(ggx::readNumber(text + "x"), value), "trailing text is ignored");
  checkRounding(value);

  // Command arguments: the number from a 1-based position of the command.
  for (std::size_t position = 0; position <= text.size() + 1 && position < 64; ++position) {
    const double argument = ggx::numberArg(text, position);
    const bool inside = position >= 1 && position <= text.size();
    check(inside || argument == 0, "an argument outside the command is 0");
    if (inside) {
      check(sameNumber(argument, ggx::readNumber(std::string_view(text).substr(position - 1))),
            "an argument is the number at its position");
    }
  }

  // The rounding on every double, infinities and not-a-number included.
  if (size >= sizeof(double)) {
    double raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    checkRounding(raw);
  }
  return 0;
}
