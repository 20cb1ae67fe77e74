#include "interp/command_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"

namespace ggx {
namespace {

using testing::Bytes;

class CommandTableTest : public ::testing::Test {
 protected:
  testing::FakeClock clock;
  testing::FakeConsole console{clock};
  testing::FakePort port;
  testing::FakeLocalTime localTime;
  ggx::Run run{{"ggx"}, Services{port, console, clock, localTime}};
};

TEST_F(CommandTableTest, PanelCommandsSendTheirMessages) {
  const std::pair<const char*, Bytes> cases[] = {
      {"#CLS", {0x7E, 0x9E, 0x0D, 0x0A, 0x7E, 0xA6, 0x0D, 0x0A, 0x7E, 0xC6, 0x0D, 0x0A}},
      {"#BLK", {0x7E, 0x98, 0x0D, 0x0A}},
      {"#SHW", {0x7E, 0x9F, 0x0D, 0x0A}},
      {"#STA", {0x7E, 0x81, 0x0D, 0x0A}},
      {"#STA1", {0x7E, 0x81, 0x0D, 0x0A}},
      {"#TSD", {0x7E, 0x82, 0x0D, 0x0A}},
      {"#TSDA", {0x7E, 0x82, 0x41, 0x0D, 0x0A}},
      {"#TSDABCD", {0x7E, 0x82, 0x41, 0x42, 0x0D, 0x0A}},
  };
  for (const auto& [command, bytes] : cases) {
    port.writes.clear();
    runCommand(run, command);
    EXPECT_EQ(port.bytes(), bytes) << command;
  }
}

TEST_F(CommandTableTest, FileIdIsEchoedAfterItIsSent) {
  runCommand(run, "#TSDAB");
  EXPECT_EQ(console.text, "file ID:AB\r\n");
}

TEST_F(CommandTableTest, SettingCommandsTakeTheirRoundedArgument) {
  runCommand(run, "#FDL20.5");
  runCommand(run, "#HDL&H10");
  runCommand(run, "#VDL-7");
  runCommand(run, "#RDL200");
  runCommand(run, "#NP3");
  runCommand(run, "#RTO90");
  runCommand(run, "#RINC 5");
  runCommand(run, "#RXC40");
  runCommand(run, "#RYC3.5");
  EXPECT_EQ(run.settings, (Settings{"", 3, 20, 16, -7, 200}));
  EXPECT_EQ(run.rotation.angle, 90);
  EXPECT_EQ(run.rotation.increment, 5);
  EXPECT_EQ(run.rotation.centreX, 40);
  EXPECT_EQ(run.rotation.centreY, 4);
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(console.text, "");
}

TEST_F(CommandTableTest, FirstCharacterRowsTakeAnyTail) {
  run.settings.panelCount = 4;
  runCommand(run, "#NPANELS");
  EXPECT_EQ(run.settings.panelCount, 0);
  runCommand(run, "#FDL");
  EXPECT_EQ(run.settings.fDelay, 0);
}

TEST_F(CommandTableTest, ExactRowsLetLongerCommandsFallThrough) {
  for (const char* command : {"#CLSX", "#TIME2", "#BLK ", "#RD", "#RDX"}) {
    console.text.clear();
    EXPECT_THROW(runCommand(run, command), ProgramExit) << command;
    EXPECT_TRUE(console.text.starts_with("INTERPRETING VIXEN FILE : ")) << command;
  }
  EXPECT_TRUE(port.writes.empty());
}

TEST_F(CommandTableTest, DisplayTurnsThePreviewOnEvenWithoutAWindow) {
  runCommand(run, "#DIS");
  EXPECT_TRUE(run.playback.previewOn);
  EXPECT_EQ(console.windowsOpened, 1);
}

TEST_F(CommandTableTest, DelayWaitsTheRoundedArgument) {
  const double start = clock.seconds();
  runCommand(run, "#DLY50.5");
  EXPECT_NEAR(clock.seconds() - start, 0.050, 1e-9);
  console.keyAt(clock.seconds() + 3, "k");
  runCommand(run, "#DLY-1");
  EXPECT_NEAR(clock.seconds() - start, 3.050, 1e-9);
}

TEST_F(CommandTableTest, NumberArgumentsCountPositionsFromOne) {
  EXPECT_EQ(numberArg("#RPT2.5", 5), 2.5);
  EXPECT_EQ(numberArg("#RPT", 5), 0);
  EXPECT_EQ(roundedArg("#DLY2.5", 5), 2);
  EXPECT_EQ(roundedArg("#NP7", 4), 7);
}

TEST_F(CommandTableTest, RepeatCountsPastThirtyTwoBitsAndStopsCountingAtItsLimit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t before;
    const char* command;
    std::int64_t after;
    bool restarts;
  } cases[] = {
      {std::numeric_limits<std::int32_t>::max(), "#RPT1E10", std::int64_t{1} << 31, true},
      {kMax - 1, "#RPT1E300", kMax, true},
      {kMax, "#RPT1E300", kMax, true},
      {5, "#RPT5", 5, false},
  };
  for (const auto& c : cases) {
    run.interp.repeatCount = c.before;
    run.interp.argIndex = 7;
    runCommand(run, c.command);
    EXPECT_EQ(run.interp.repeatCount, c.after) << c.command;
    EXPECT_EQ(run.interp.argIndex, c.restarts ? 1 : 7) << c.command;
  }
}

TEST_F(CommandTableTest, ElapsedTimeFieldIsNineCharacters) {
  EXPECT_EQ(elapsedField(0.0004), "    0.000");
  EXPECT_EQ(elapsedField(1.2346), "    1.235");
  EXPECT_EQ(elapsedField(99999.9994), "99999.999");
  EXPECT_EQ(elapsedField(123456.5), "123456.500");
}

}  // namespace
}  // namespace ggx
