#include "config/line_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_clock.h"
#include "support/fake_console.h"

namespace ggx {
namespace {

using testing::FakeClock;
using testing::FakeConsole;

class LineInputTest : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeConsole console{clock};
  ConsoleServices services{console, clock};
  LineInput state;
};

TEST_F(LineInputTest, EchoesTypedTextAndEndsWithCrLf) {
  console.typeAhead("COM1:\r");
  EXPECT_EQ(readLineInput(services, state), "COM1:");
  EXPECT_EQ(console.text, "COM1:\r\n");
}

TEST_F(LineInputTest, BackspaceAndDeleteRemoveTheLastCharacter) {
  console.typeAhead(
      "\bab\bc\x7f"
      "d\r");
  EXPECT_EQ(readLineInput(services, state), "ad");
  // The backspace on an empty line erases nothing.
  EXPECT_EQ(console.text, "ab\b \bc\b \bd\r\n");
}

TEST_F(LineInputTest, LineEndsCountOnceInEveryConvention) {
  using Lines = std::vector<std::optional<std::string>>;
  struct Case {
    const char* typed;
    Lines lines;
  };
  const Case cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def", std::nullopt}},
      {"abc\ndef\n", {"abc", "def", std::nullopt}},
      {"abc\rdef\r", {"abc", "def", std::nullopt}},
      {"\r\n\r\nx\r\n", {"", "", "x"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\rb\r", {"a", "", "b"}},
      {"a\r\n\nb\r", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    FakeClock caseClock;
    FakeConsole caseConsole{caseClock};
    ConsoleServices caseServices{caseConsole, caseClock};
    LineInput caseState;
    caseConsole.typeAhead(c.typed);
    Lines lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      lines.push_back(readLineInput(caseServices, caseState));
    }
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(std::string(c.typed));
  }
}

TEST_F(LineInputTest, EscapeSequencesAndControlKeysAreIgnored) {
  console.typeAhead("1");
  console.keyAt(0, "\x1b[A");
  console.keyAt(0, "\x1b[D");
  console.keyAt(0, "\x1b");
  console.keyAt(0, "\x03");
  console.typeAhead("2\r");
  EXPECT_EQ(readLineInput(services, state), "12");
  EXPECT_EQ(console.text, "12\r\n");
}

TEST_F(LineInputTest, KeysArrivingLaterAreWaitedFor) {
  console.keyAt(5, "4");
  console.keyAt(9, "\r");
  EXPECT_EQ(readLineInput(services, state), "4");
  EXPECT_GE(clock.seconds(), 9);
}

TEST_F(LineInputTest, EndOfInputEndsTheLineTypedSoFar) {
  EXPECT_EQ(readLineInput(services, state), std::nullopt);
  EXPECT_EQ(console.text, "");

  console.typeAhead("abc");
  EXPECT_EQ(readLineInput(services, state), "abc");
  EXPECT_EQ(readLineInput(services, state), std::nullopt);
  EXPECT_EQ(console.text, "abc\r\n");

  // Text typed and erased again is nothing typed.
  console.typeAhead("x\b");
  EXPECT_EQ(readLineInput(services, state), std::nullopt);
}

TEST(FirstTextField, TakesTheTextUpToTheFirstComma) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1:", "COM1:"},       {"  \tCOM1:", "COM1:"},
      {"COM1:   ", "COM1:   "}, {"COM 1:, COM2:", "COM 1:"},
      {"COM3:,COM4:", "COM3:"}, {"\"COM1:, x\" rest", "COM1:, x"},
      {"  \"COM2:", "COM2:"},   {"", ""},
      {",COM1:", ""},
  };
  for (const auto& [line, field] : cases) EXPECT_EQ(firstTextField(line), field) << line;
}

TEST(FirstNumberField, ReadsTheFirstFieldAsAnInteger) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"50", 50},
      {"  50 ms", 50},
      {"50,60", 50},
      {"-20", -20},
      {"&H32", 50},
      {"&o17", 15},
      {"&B101", 5},
      {"2.5", 2},
      {"3.5", 4},
      {"1e2", 100},
      {"fast", 0},
      {"", 0},
      {"  ", 0},
      {"5 0", 5},
      {"\t7\t8", 7},
      {"1 2,3", 1},
      {"99999999999", 2147483647},
  };
  for (const auto& [line, value] : cases) EXPECT_EQ(firstNumberField(line), value) << line;
}

}  // namespace
}  // namespace ggx
