#include "options/command_line.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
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

// CLI11 spells an option's names as one list: "-h,--help".
std::string namesOf(const CommandOption& option) {
  return option.alias.empty() ? option.name : option.alias + "," + option.name;
}

}  // namespace

ParsedCommandLine parseCommandLine(const OptionTable& table, std::span<const std::string> args,
                                   std::string_view program) {
  Parser parser;
  parser.set_help_flag();
  parser.allow_extras();
  std::string firstError;
  const auto note = [&firstError](std::string error) {
    if (firstError.empty()) firstError = std::move(error);
  };
  for (const CommandOption& option : table) {
    CLI::Option* added = nullptr;
    if (option.valueName.empty()) {
      added =
          parser.add_flag_callback(namesOf(option), [&option, &note] { note(option.apply({})); });
    } else {
      // At most one value, and only an argument that is not an option: a
      // missing value is reported, never taken from the next option.
      added = parser.add_option(namesOf(option), [&option, &note](const CLI::results_t& results) {
        const std::string& value = results.empty() ? kNoValue : results.front();
        if (value == kNoValue) {
          note(option.name + " needs a value" + (option.wants.empty() ? "" : ": " + option.wants));
        } else {
          note(option.apply(value));
        }
        return true;
      });
      added->expected(0, 1)->default_str(kNoValue);
    }
    // Every use acts at once, so the last of two options that contradict each
    // other wins, as it was given.
    added->trigger_on_parse()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  ParsedCommandLine parsed;
  try {
    parser.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // What is left: a flag given a value ("--force=yes").
    parsed.error = error.what();
    return parsed;
  }
  if (!firstError.empty()) {
    parsed.error = firstError;
    return parsed;
  }
  for (auto& [text, looksLikeOption] : parser.leftOver()) {
    if (looksLikeOption) {
      parsed.error =
          "unknown option " + text + " (" + std::string(program) + " --help lists the options)";
      parsed.plain.clear();
      return parsed;
    }
    parsed.plain.push_back(std::move(text));
  }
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
  const std::string whole(text);
  char* end = nullptr;
  const double seconds = std::strtod(whole.c_str(), &end);
  if (whole.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0) return false;
  value = seconds;
  return true;
}

}  // namespace ggx
