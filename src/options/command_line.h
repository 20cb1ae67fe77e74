// The one set of command-line rules ggx-board, ggx-seq and ggx-live share:
// "--name value" and "--name=value" alike; a value is never taken from the
// next option; an unknown option, a missing value or a bad value is refused
// with one line naming it; and the help lists the same table that parses.
// (ggx's own command line is a list of tokens and is read by the interpreter.)
#pragma once

#include <charconv>
#include <concepts>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ggx {

/// Takes one use of an option, in command-line order; a flag gets "". Returns
/// the error text for a bad value (e.g. "bad threshold 300 (1 to 255)"), ""
/// when the value was taken.
using OptionAction = std::function<std::string(const std::string& value)>;

struct CommandOption {
  std::string name;       ///< "--panels", or "-o" for a short option
  std::string valueName;  ///< "N", "FILE"; empty for a flag
  std::string help;       ///< its lines, '\n' between them
  OptionAction apply;
  std::string wants = {};  ///< what the value must be, told when it is left out
  std::string alias = {};  ///< a second spelling, not listed in the help ("-h")
};

using OptionTable = std::vector<CommandOption>;

struct ParsedCommandLine {
  std::string error;               ///< one line, "" when every argument was taken
  std::vector<std::string> plain;  ///< the arguments that are not options, in order
};

/// Reads `args` (the arguments after the program's name) by `table`. The first
/// fault found is the error: "unknown option --x (PROGRAM --help lists the
/// options)", "--x needs a value" (": " and the option's `wants` when it has
/// one), "--x takes no value" for a flag given one, or what the option's
/// action said.
ParsedCommandLine parseCommandLine(const OptionTable& table, std::span<const std::string> args,
                                   std::string_view program);

/// The table's help, an entry an option: its name and value name, indented by
/// `indent`; its help from `column` on, on the same line when the name ends
/// before it, or on the lines below, four further in than the name, when
/// `column` is 0.
std::string optionHelp(const OptionTable& table, int indent, int column = 0);

/// A whole decimal number from `low` to `high`, the whole text and nothing
/// else; false (and `value` left as it was) for anything else. The one reader
/// of whole numbers in option values.
template <std::integral Number>
bool readWholeNumber(std::string_view text, Number low, Number high, Number& value) {
  Number parsed{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc{} || end != text.data() + text.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

/// The most a seconds option takes: about eleven and a half days, far past
/// any idle time a show wants, and well inside what a wait in milliseconds holds.
inline constexpr double kMostOptionSeconds = 1'000'000;

/// A number of seconds from 0 to kMostOptionSeconds written as plain decimal
/// digits, with a point and further digits for a fraction ("2", "0.25"), the
/// whole text and nothing else; false (and `value` left as it was) for
/// anything else: a sign, a blank, an exponent, a hexadecimal number.
bool readSeconds(std::string_view text, double& value);

}  // namespace ggx
