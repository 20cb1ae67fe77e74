#include "options/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <utility>

namespace ggx {
namespace {

// What an option left without a value is given; no argument can hold it.
const std::string kNoValue{'\0'};

// The parser, with what it could not place in argument order: unknown options
// and plain arguments, told apart by how the parser read them.
class Parser : public CLI::App {
 public:
  using CLI::App::App;

  // Each argument the table has no option for, and whether it looked like one.
  std::vector<std::pair<std::string, bool>> leftOver() const {
    std::vector<std::pair<std::string, bool>> left;
    for (const auto& [kind, text] : missing_) {
      left.emplace_back(text, kind != CLI::detail::Classifier::NONE);
    }
    return left;
  }
};

// "--x needs a value", and what the value must be when the table says.
std::string missingValue(const CommandOption& option) {
  return option.name + " needs a value" + (option.wants.empty() ? "" : ": " + option.wants);
}

std::string unknownOption(const std::string& text, std::string_view program) {
  return "unknown option " + text + " (" + std::string(program) + " --help lists the options)";
}

// CLI11 spells an option's names as one list: "-h,--help".
std::string namesOf(const CommandOption& option) {
  return option.alias.empty() ? option.name : option.alias + "," + option.name;
}

// The faults the parser would read another way, found before it sees the
// arguments: a flag given a value after "=" (even an empty one, which the parser
// would pass as "true"), a short option with "=" (which it would read as "-o"
// with the value "=x", or as a cluster of short options), and "--name=" for an
// option that needs a value (which it would fill from the next argument).
std::string faultBeforeParsing(const OptionTable& table, const std::string& arg,
                               std::string_view program) {
  if (arg.size() < 3 || arg[0] != '-' || arg.find('=') == std::string::npos) return {};
  const std::string name = arg.substr(0, arg.find('='));
  const bool shortForm = name.size() == 2 && name[1] != '-';
  for (const CommandOption& option : table) {
    if (option.name != name && option.alias != name) continue;
    if (option.valueName.empty()) return name + " takes no value";
    if (shortForm) {
      std::string fault = name;
      fault += " takes its value as the next argument (" + name + " " + option.valueName;
      return fault += "), not after \"=\"";
    }
    if (arg.size() == name.size() + 1) return missingValue(option);
    return {};
  }
  return shortForm ? unknownOption(arg, program) : std::string();
}

}  // namespace

ParsedCommandLine parseCommandLine(const OptionTable& table, std::span<const std::string> args,
                                   std::string_view program) {
  // "--" ends the options: what follows are plain arguments, even those that
  // begin with "-".
  const auto endOfOptions = std::find(args.begin(), args.end(), std::string("--"));
  const std::span<const std::string> operands(
      endOfOptions == args.end() ? args.end() : endOfOptions + 1, args.end());
  args = std::span<const std::string>(args.begin(), endOfOptions);
  for (const std::string& arg : args) {
    if (std::string fault = faultBeforeParsing(table, arg, program); !fault.empty()) {
      return {std::move(fault), {}};
    }
  }
  Parser parser;
  parser.set_help_flag();
  parser.allow_extras();
  std::string firstError;
  const auto note = [&firstError](std::string error) {
    if (firstError.empty()) firstError = std::move(error);
  };
  for (const CommandOption& option : table) {
    const bool flag = option.valueName.empty();
    CLI::Option* added =
        parser.add_option(namesOf(option), [&option, &note, flag](const CLI::results_t& results) {
          const std::string& value = results.empty() ? kNoValue : results.front();
          if (flag) {
            // The parser gives a flag used bare "true"; a value after "=" was
            // refused before parsing.
            const bool bare = value == kNoValue || value == "true";
            note(bare ? option.apply({}) : option.name + " takes no value");
          } else if (value == kNoValue) {
            note(missingValue(option));
          } else {
            note(option.apply(value));
          }
          return true;
        });
    // A flag takes no value but one given after "="; an option at most one, and
    // only an argument that is not an option: a missing value is reported,
    // never taken from the next option.
    if (flag) {
      added->expected(0);
    } else {
      added->expected(0, 1);
    }
    // Every use acts at once, so the last of two options that contradict each
    // other wins, as it was given.
    added->default_str(kNoValue)->trigger_on_parse()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
  }

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  ParsedCommandLine parsed;
  try {
    parser.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // The table's own checks come first; this is for what the parser itself refuses.
    parsed.error = error.what();
    return parsed;
  }
  if (!firstError.empty()) {
    parsed.error = firstError;
    return parsed;
  }
  for (auto& [text, looksLikeOption] : parser.leftOver()) {
    if (looksLikeOption) {
      parsed.error = unknownOption(text, program);
      parsed.plain.clear();
      return parsed;
    }
    parsed.plain.push_back(std::move(text));
  }
  parsed.plain.insert(parsed.plain.end(), operands.begin(), operands.end());
  return parsed;
}

std::string optionHelp(const OptionTable& table, int indent, int column) {
  const std::string margin(static_cast<std::size_t>(indent), ' ');
  const std::size_t helpColumn =
      column > 0 ? static_cast<std::size_t>(column) : static_cast<std::size_t>(indent) + 4;
  std::string text;
  for (const CommandOption& option : table) {
    std::string head = margin + option.name;
    if (!option.valueName.empty()) head += " " + option.valueName;
    std::string_view help = option.help;
    bool first = true;
    if (column > 0 && head.size() < helpColumn) {
      text += head + std::string(helpColumn - head.size(), ' ');
    } else {
      text += head + "\n";
      first = false;
    }
    while (!help.empty()) {
      const std::size_t end = help.find('\n');
      if (!first) text += std::string(helpColumn, ' ');
      text += std::string(help.substr(0, end)) + "\n";
      first = false;
      help = end == std::string_view::npos ? std::string_view{} : help.substr(end + 1);
    }
    if (first) text += "\n";
  }
  return text;
}

bool readSeconds(std::string_view text, double& value) {
  // Digits, and a point with more digits for a fraction: no sign, blank,
  // exponent or hexadecimal, which strtod would all take.
  const std::size_t point = text.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(text.substr(0, point)) ||
      (point != std::string_view::npos && !digits(text.substr(point + 1)))) {
    return false;
  }
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc{} || end != text.data() + text.size() || seconds > kMostOptionSeconds) {
    return false;
  }
  value = seconds;
  return true;
}

}  // namespace ggx
