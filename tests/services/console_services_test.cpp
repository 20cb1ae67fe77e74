#include "services/console_services.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fake_clock.h"
#include "support/fake_console.h"

namespace ggx {
namespace {

using testing::FakeClock;
using testing::FakeConsole;

class ConsoleServicesTest : public ::testing::Test {
 protected:
  double elapsedAfter(int n) {
    const double start = clock.seconds();
    services.waitMs(n);
    return clock.seconds() - start;
  }

  FakeClock clock;
  FakeConsole console{clock};
  ConsoleServices services{console, clock};
};

TEST_F(ConsoleServicesTest, ShortWaitsSleepInOnePieceAndIgnoreKeys) {
  console.keyAt(clock.seconds() + 0.010, "k");
  EXPECT_NEAR(elapsedAfter(99), 0.099, 1e-9);
  EXPECT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(services.pollKey(), "k");
}

TEST_F(ConsoleServicesTest, ZeroAndNegativeWaitsDoNotPause) {
  for (int n : {0, -5, -2}) EXPECT_EQ(elapsedAfter(n), 0) << n;
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(ConsoleServicesTest, LongWaitsRunInFiftyMillisecondSlicesToTheEnd) {
  EXPECT_NEAR(elapsedAfter(175), 0.175, 1e-9);
  ASSERT_EQ(clock.sleeps.size(), 4u);  // 50, 50, 50, then the last 25 unchecked
  EXPECT_NEAR(clock.sleeps.back(), 0.025, 1e-9);
}

TEST_F(ConsoleServicesTest, AKeyCutsALongWaitShortAndStaysWaiting) {
  console.keyAt(clock.seconds() + 0.120, "x");
  // Checked before the slices starting at 0, 50, 100 and 150 ms: found at 150.
  EXPECT_NEAR(elapsedAfter(1000), 0.150, 1e-9);
  EXPECT_EQ(services.pollKey(), "x");
  EXPECT_EQ(services.pollKey(), "");
}

// A key is seen at the first check after it arrives. The checks come before
// each 50 ms slice while more than 50 ms remain, so a key that arrives after
// the last of them lets the wait run to its end.
struct KeyInAWait {
  int waitMs;
  int keyMs;     ///< when the key arrives, after the start of the wait
  int endsAtMs;  ///< when the wait returns
};

TEST(ConsoleServicesWait, AKeyEndsTheWaitAtTheNextCheckAndNeverInTheLastSlice) {
  const KeyInAWait rows[] = {
      // The second-to-last slice starts after the last check; a key in it or
      // in the last slice is not seen.
      {100, 25, 100},
      {100, 75, 100},
      {150, 25, 50},
      {150, 75, 150},
      {150, 125, 150},
      {200, 25, 50},
      {200, 75, 100},
      {200, 125, 200},
      {200, 160, 200},
      {250, 125, 150},
      {250, 175, 250},
      {250, 225, 250},
      {1000, 890, 900},
      {1000, 925, 1000},
      {1000, 975, 1000},
      {1050, 925, 950},
      {1050, 975, 1050},
      // Waits that are not a whole number of slices: the last check leaves
      // between 51 and 99 ms.
      {175, 90, 100},
      {175, 110, 175},
      {175, 160, 175},
      {120, 10, 50},
      {120, 60, 120},
  };
  // Clock readings whose sums with slice ends round differently in binary.
  const double starts[] = {1000.0, 1000.1, 1234.567, 86400.35, 1e6 + 0.07};
  for (double start : starts) {
    for (const KeyInAWait& row : rows) {
      SCOPED_TRACE(::testing::Message()
                   << "start " << start << ", wait " << row.waitMs << ", key at " << row.keyMs);
      FakeClock clock;
      clock.advanceTo(start);
      FakeConsole console{clock};
      ConsoleServices services{console, clock};
      const double began = clock.seconds();
      console.keyAt(began + row.keyMs / 1000.0, "k");
      services.waitMs(row.waitMs);
      EXPECT_NEAR(clock.seconds() - began, row.endsAtMs / 1000.0, 1e-6);
      EXPECT_EQ(services.pollKey(), "k");
    }
  }
}

TEST_F(ConsoleServicesTest, WaitForKeyNeedsANewKeyAndLeavesItInTheBuffer) {
  console.keyAt(clock.seconds(), "a");
  services.waitMs(-1);
  console.keyAt(clock.seconds() + 5, "b");
  // "a" is still waiting, but it arrived before this wait: the wait goes on for "b".
  EXPECT_NEAR(elapsedAfter(-1), 5, 1e-9);
  EXPECT_EQ(services.pollKey(), "a");
  EXPECT_EQ(services.readKey(), "b");
}

TEST_F(ConsoleServicesTest, EndedInputNeverHangsAWait) {
  EXPECT_EQ(elapsedAfter(-1), 0);
  EXPECT_EQ(services.readKey(), "");
  EXPECT_EQ(services.pollKey(), "");
}

TEST_F(ConsoleServicesTest, PrintsLinesWithCrLfAndFlushesBeforeWaiting) {
  services.print("a");
  services.printLine("b");
  services.printLine();
  EXPECT_EQ(console.text, "ab\r\n\r\n");
  const int flushes = console.flushes;
  services.waitMs(10);
  EXPECT_GT(console.flushes, flushes);
}

TEST_F(ConsoleServicesTest, PauseSleepsToOneDeadline) {
  services.pauseMs(8);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_NEAR(clock.sleeps[0], 0.008, 1e-12);
}

TEST_F(ConsoleServicesTest, FatalPrintsWaitsAndExitsWithOne) {
  console.keyAt(clock.seconds() + 2, " ");
  try {
    services.fatal("It broke");
    FAIL() << "fatal returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(console.text, "It broke\r\n");
  EXPECT_EQ(console.errors, "");
  EXPECT_EQ(console.keysLeft(), 0u);
}

// Standard output keeps the message alone; standard error says why, after
// it, and asks for the key only of a person at a terminal.
TEST_F(ConsoleServicesTest, FatalGivesItsReasonAndAsksForTheKeyOnATerminal) {
  struct Case {
    bool terminal;
    const char* reason;
    const char* errors;
  };
  const Case cases[] = {
      {false, "merry.seq: No such file or directory", "merry.seq: No such file or directory\n"},
      {true, "merry.seq: No such file or directory",
       "merry.seq: No such file or directory\npress a key to end\n"},
      {true, "", "press a key to end\n"},
  };
  for (const Case& c : cases) {
    FakeConsole terminal{clock};
    ConsoleServices fatalOn{terminal, clock};
    terminal.terminal = c.terminal;
    EXPECT_THROW(fatalOn.fatal("FAILED to open SCRIPT FILE !!!", c.reason), ProgramExit);
    std::string expected = "FAILED to open SCRIPT FILE !!!\r\n";
    for (const char* at = c.errors; *at != 0; ++at) {
      if (*at == '\n') expected += "<ERR>";
    }
    EXPECT_EQ(terminal.text, expected);
    EXPECT_EQ(terminal.errors, c.errors);
  }
}

TEST(FileFailure, NamesTheFileAndTheSystemsWords) {
  EXPECT_EQ(fileFailure("merry.seq", ENOENT), "merry.seq: No such file or directory");
  EXPECT_EQ(fileFailure("xy.dat", ENOSPC), "xy.dat: No space left on device");
}

}  // namespace
}  // namespace ggx
