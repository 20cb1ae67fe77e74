// The shared command-line rules, on a small table: both spellings of a value,
// values never taken from the next option, uses acted on in order, and the
// help written from the table.
#include "options/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ggx {
namespace {

// A table that writes down every use it sees, in order.
struct Recorder {
  std::vector<std::string> uses;

  OptionAction note(const std::string& name) {
    return [this, name](const std::string& value) {
      if (value == "bad") return "bad " + name + " " + value;
      uses.push_back(name + "=" + value);
      return std::string();
    };
  }

  OptionTable table() {
    return {
        {"--count", "N", "how many", note("count"), "a whole number"},
        {"--name", "TEXT", "what to call it\nsecond line", note("name")},
        {"-o", "FILE", "where to write", note("o")},
        {"--loud", "", "shout", note("loud")},
        {"--quiet", "", "", note("quiet"), "", "-q"},
    };
  }
};

TEST(CommandLine, ValuesInEitherSpellingAreTakenInOrderAmongPlainArguments) {
  Recorder recorder;
  const std::vector<std::string> args = {"first", "--count=3", "--loud", "-o",      "-", "--name",
                                         "-5",    "second",    "-q",     "--count", "4"};
  const ParsedCommandLine parsed = parseCommandLine(recorder.table(), args, "prog");
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.plain, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(recorder.uses,
            (std::vector<std::string>{"count=3", "loud=", "o=-", "name=-5", "quiet=", "count=4"}));
}

TEST(CommandLine, EveryFaultIsOneLineNamingTheOption) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--count"}, "--count needs a value: a whole number"},
      {{"--name", "--loud"}, "--name needs a value"},
      {{"-o", "--help"}, "-o needs a value"},
      {{"--name="}, "--name needs a value"},
      {{"--count=bad"}, "bad count bad"},
      {{"--bogus"}, "unknown option --bogus (prog --help lists the options)"},
      {{"--count=3", "--counts=3"}, "unknown option --counts=3 (prog --help lists the options)"},
      {{"-x"}, "unknown option -x (prog --help lists the options)"},
  };
  for (const auto& [args, error] : cases) {
    Recorder recorder;
    EXPECT_EQ(parseCommandLine(recorder.table(), args, "prog").error, error) << args.front();
  }
}

TEST(CommandLine, HelpListsTheTableBesideOrBelowEachName) {
  Recorder recorder;
  OptionTable table = recorder.table();
  table.pop_back();  // --quiet and -q: listed with no text of their own
  EXPECT_EQ(optionHelp(table, 2, 16),
            "  --count N     how many\n"
            "  --name TEXT   what to call it\n"
            "                second line\n"
            "  -o FILE       where to write\n"
            "  --loud        shout\n");
  EXPECT_EQ(optionHelp({table[1], table[3]}, 1),
            " --name TEXT\n"
            "     what to call it\n"
            "     second line\n"
            " --loud\n"
            "     shout\n");
}

}  // namespace
}  // namespace ggx
