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
      {{"--name=", "plain"}, "--name needs a value"},
      {{"--count=bad"}, "bad count bad"},
      {{"--loud=yes"}, "--loud takes no value"},
      {{"--bogus"}, "unknown option --bogus (prog --help lists the options)"},
      {{"--count=3", "--counts=3"}, "unknown option --counts=3 (prog --help lists the options)"},
      {{"-x"}, "unknown option -x (prog --help lists the options)"},
      // A flag takes no value, not even an empty one or "true".
      {{"--loud="}, "--loud takes no value"},
      {{"--loud=true"}, "--loud takes no value"},
      {{"--quiet=", "x"}, "--quiet takes no value"},
      {{"-q=yes"}, "-q takes no value"},
      // A short option takes its value as the next argument only.
      {{"-o=x.seq"}, "-o takes its value as the next argument (-o FILE), not after \"=\""},
      {{"-o="}, "-o takes its value as the next argument (-o FILE), not after \"=\""},
      {{"-x=1"}, "unknown option -x=1 (prog --help lists the options)"},
      // "--" ends the options; one left without its value still needs it.
      {{"-o", "--", "x"}, "-o needs a value"},
      {{"--count", "--", "--loud"}, "--count needs a value: a whole number"},
  };
  for (const auto& [args, error] : cases) {
    Recorder recorder;
    EXPECT_EQ(parseCommandLine(recorder.table(), args, "prog").error, error) << args.front();
  }
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
  Recorder recorder;
  const std::vector<std::string> args = {"first", "--loud", "--", "--count=3", "-q", "--", "-"};
  const ParsedCommandLine parsed = parseCommandLine(recorder.table(), args, "prog");
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.plain, (std::vector<std::string>{"first", "--count=3", "-q", "--", "-"}));
  EXPECT_EQ(recorder.uses, (std::vector<std::string>{"loud="}));
}

TEST(CommandLine, SecondsArePlainDecimalDigitsWithinTheCap) {
  for (const auto& [text, seconds] : std::vector<std::pair<std::string, double>>{
           {"0", 0}, {"2", 2}, {"0.25", 0.25}, {"007", 7}, {"1000000", 1'000'000}}) {
    double value = -1;
    EXPECT_TRUE(readSeconds(text, value)) << text;
    EXPECT_DOUBLE_EQ(value, seconds) << text;
  }
  for (const char* text : {"", " 2", "2 ", "+2", "-1", "0x1p-2", "1e3", "inf", "nan", ".5", "2.",
                           "1.2.3", "1000000.5", "2147484", "1e400"}) {
    double value = -1;
    EXPECT_FALSE(readSeconds(text, value)) << text;
    EXPECT_DOUBLE_EQ(value, -1) << text;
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
