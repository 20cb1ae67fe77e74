// The run loop end to end in one process, on the fakes: start-up, tokens from
// the command line and from scripts, restarts and the end of the run.
#include "interp/run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ggx_version.h"

#include "interp/help_screen.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "support/temp_dir.h"

namespace ggx {
namespace {

using testing::Bytes;

constexpr const char* kStartUp =
    "PIXBOX.DAT FOUND\r\n"
    "Attempting to open COM portCOM1:\r\n"
    "COM port OK (COM1:)\r\n"
    "F_delay= 50 H_delay= 50\r\n"
    "V_delay= 100 R_delay= 0\r\n"
    "Number of Panels= 4\r\n";

class RunTest : public ::testing::Test {
 protected:
  RunTest() { dir.write("pixbox.dat", "COM1:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n"); }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "ggx");
    return runProgram(args, {port, console, clock, localTime});
  }

  /// What the console shows after the start-up lines.
  std::string afterStartUp() const {
    EXPECT_TRUE(console.text.starts_with(kStartUp)) << console.text;
    return console.text.substr(std::string_view(kStartUp).size());
  }

  testing::ScopedWorkDir dir;
  testing::FakeClock clock;
  testing::FakeConsole console{clock};
  testing::FakePort port;
  testing::FakeLocalTime localTime;
};

TEST_F(RunTest, NoArgumentsShowsTheHelpScreenAfterTheStartUp) {
  console.typeAhead(" ");
  EXPECT_EQ(run({}), 0);
  std::string help = "<CLS>";
  for (std::string_view line : helpScreenLines()) help += std::string(line) + "\r\n";
  EXPECT_EQ(afterStartUp(), help);
  EXPECT_TRUE(port.writes.empty());
  EXPECT_FALSE(port.isOpen());
}

TEST_F(RunTest, HelpScreenLinesAreExact) {
  const auto lines = helpScreenLines();
  ASSERT_EQ(lines.size(), 50u);
  for (int i : {2, 3, 4, 5}) EXPECT_EQ(lines[i].size(), 62u) << i;
  EXPECT_EQ(lines[9], "USAGE: GGX [filename] command [filename] [command] ");
  EXPECT_EQ(lines[44], " (OR GGX [filename] with no params to run a script file ");
  EXPECT_EQ(lines[49], " Press any key to continue");
}

TEST_F(RunTest, HelpAndVersionAsTheOnlyArgumentAnswerBeforeTheStartUp) {
  std::filesystem::remove("pixbox.dat");  // neither read nor set up
  std::string help;
  for (std::string_view line : helpScreenLines().first(48)) help += std::string(line) + "\r\n";
  ASSERT_TRUE(help.ends_with("delete it to choose comport)\r\n"));
  const std::pair<const char*, std::string> cases[] = {
      {"--help", help}, {"-h", help}, {"--version", std::string("ggx ") + kVersion + "\r\n"}};
  for (const auto& [argument, text] : cases) {
    console.text.clear();
    EXPECT_EQ(run({argument}), 0) << argument;
    EXPECT_EQ(console.text, text) << argument;
  }
  EXPECT_TRUE(port.opens.empty());
  EXPECT_EQ(console.clears, 0);
  EXPECT_FALSE(std::filesystem::exists("pixbox.dat"));

  // Not alone, it is a file operand like any other.
  dir.write("pixbox.dat", "COM1:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
  console.text.clear();
  EXPECT_EQ(run({"--version", "#BLK"}), 0);
  EXPECT_EQ(afterStartUp(), "COMMAND:#BLK\r\n");
}

TEST_F(RunTest, AFolderNamedPixboxDatIsNoSettingsFile) {
  std::filesystem::remove("pixbox.dat");
  std::filesystem::create_directory("pixbox.dat");
  console.typeAhead("n");
  EXPECT_EQ(run({"#CLS"}), 0);
  EXPECT_EQ(console.text, "\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? n\r\n");
  EXPECT_TRUE(std::filesystem::is_directory("pixbox.dat"));
}

TEST_F(RunTest, CommandsAreUpperCasedEchoedAndRunInOrder) {
  EXPECT_EQ(run({"#cls", "#Blk", "#SHW"}), 0);
  EXPECT_EQ(afterStartUp(), "COMMAND:#CLS\r\nCOMMAND:#BLK\r\nCOMMAND:#SHW\r\n");
  EXPECT_EQ(port.bytes(), (Bytes{0x7E, 0x9E, 0x0D, 0x0A, 0x7E, 0xA6, 0x0D, 0x0A, 0x7E, 0xC6,
                                 0x0D, 0x0A, 0x7E, 0x98, 0x0D, 0x0A, 0x7E, 0x9F, 0x0D, 0x0A}));
  EXPECT_FALSE(port.isOpen());
}

TEST_F(RunTest, AnEmptyArgumentEndsTheRunWhereItStands) {
  EXPECT_EQ(run({"#CLS", "", "#BLK"}), 0);
  EXPECT_EQ(afterStartUp(), "COMMAND:#CLS\r\n");
}

TEST_F(RunTest, TwoFileNamesAndNoCommandPlayNothing) {
  EXPECT_EQ(run({"A", "B"}), 0);
  EXPECT_EQ(afterStartUp(), "");
}

TEST_F(RunTest, ACommandFirstMeansTheNextFileIsNoScript) {
  EXPECT_EQ(run({"#BLK", "script.txt"}), 0);
  EXPECT_EQ(afterStartUp(), "COMMAND:#BLK\r\n");
}

TEST_F(RunTest, ASingleFileNameRunsAsAScript) {
  dir.write("script.txt", "#cls\r\n#DLY10, #SHW\n");
  EXPECT_EQ(run({"script.txt"}), 0);
  EXPECT_EQ(afterStartUp(),
            "\r\nSwitching to script file : script.txt\r\n"
            "Script File Opened OKCOMMAND:#CLS\r\nCOMMAND:#DLY10\r\nCOMMAND:#SHW\r\n");
  EXPECT_EQ(console.errors, "");
}

// `ggx show.seq #FRM` in a shell leaves `ggx show.seq`: the sequence runs as
// a script, plays nothing and ends. Standard error says what happened.
TEST_F(RunTest, ASequenceFileRunAsAScriptGetsAHintToQuoteTheCommands) {
  dir.write("show.seq",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<GlowGrid columns=\"96\">\r\n"
            "  <Frames>\r\n    <Frame length=\"50\">AAAAAA==</Frame>\r\n");
  EXPECT_EQ(run({"show.seq"}), 0);
  EXPECT_EQ(afterStartUp(),
            "\r\nSwitching to script file : show.seq\r\nScript File Opened OK<ERR>");
  EXPECT_EQ(console.errors,
            "ggx: show.seq looks like a sequence file, not a script. A shell drops an unquoted # "
            "and what follows it: quote the commands, as in  ggx show.seq '#FRM'\n");
  EXPECT_TRUE(port.writes.empty());
}

TEST_F(RunTest, AnEmptyLineEndsTheScript) {
  dir.write("script.txt", "#BLK\n\n#SHW\n");
  EXPECT_EQ(run({"script.txt"}), 0);
  EXPECT_TRUE(afterStartUp().ends_with("COMMAND:#BLK\r\n"));
  EXPECT_EQ(port.writes.size(), 1u);
}

TEST_F(RunTest, AScriptThatCannotBeOpenedIsFatal) {
  EXPECT_EQ(run({"missing.txt"}), 1);
  EXPECT_EQ(afterStartUp(),
            "\r\nSwitching to script file : missing.txt\r\n"
            "FAILED to open SCRIPT FILE !!!\r\n<ERR>");
  EXPECT_EQ(console.errors, "missing.txt: No such file or directory\n");
}

TEST_F(RunTest, RepeatRunsWhatPrecedesItAndSharesItsCount) {
  EXPECT_EQ(run({"#BLK", "#RPT2", "#SHW", "#RPT3"}), 0);
  // #BLK runs 3 times through the first #RPT; the second #RPT adds one more pass.
  std::string blanks, shows;
  int blkCount = 0, shwCount = 0;
  for (const auto& write : port.writes) {
    if (write[1] == 0x98) ++blkCount;
    if (write[1] == 0x9F) ++shwCount;
  }
  EXPECT_EQ(blkCount, 4);
  EXPECT_EQ(shwCount, 2);
}

TEST_F(RunTest, RepeatComparesUnroundedCounts) {
  EXPECT_EQ(run({"#BLK", "#RPT2.5"}), 0);
  EXPECT_EQ(port.writes.size(), 4u);
}

TEST_F(RunTest, RepeatFromAScriptReopensIt) {
  dir.write("script.txt", "#BLK\n#RPT1\n");
  EXPECT_EQ(run({"script.txt"}), 0);
  EXPECT_EQ(afterStartUp(),
            "\r\nSwitching to script file : script.txt\r\n"
            "Script File Opened OKCOMMAND:#BLK\r\nCOMMAND:#RPT1\r\nScript File ReOpened OK\r\n"
            "COMMAND:#BLK\r\nCOMMAND:#RPT1\r\n");
}

TEST_F(RunTest, LoopRepeatsUntilAKeyIsWaiting) {
  // Each pass's #DLY200 takes 200 ms; the key arrives during the third pass,
  // cuts that delay short and stays waiting for #LOOP.
  console.keyAt(clock.seconds() + 0.450, "q");
  EXPECT_EQ(run({"#BLK", "#DLY200", "#LOOP", "#SHW"}), 0);
  EXPECT_EQ(port.writes.size(), 4u);
  EXPECT_EQ(port.writes.back()[1], 0x9F);
}

TEST_F(RunTest, LoopStopsOnTheKeyThatEndedAnEarlierWait) {
  console.typeAhead("k");
  EXPECT_EQ(run({"#TIME", "#LOOP", "#BLK"}), 0);
  EXPECT_EQ(port.writes.size(), 1u);
}

TEST_F(RunTest, TimeReportsSecondsSinceStartUp) {
  console.keyAt(clock.seconds() + 1.2345, " ");
  EXPECT_EQ(run({"#DLY1500", "#TIME"}), 0);
  // The key cut the 1500 ms delay short at 1.25 s.
  EXPECT_EQ(afterStartUp(),
            "COMMAND:#DLY1500\r\nCOMMAND:#TIME\r\nTime elapsed =     1.250 seconds\r\n"
            "PRESS ANY KEY TO CONTINUE\r\n");
}

TEST_F(RunTest, SettingsScriptAndSequencesAreOpenedThroughTheGivenOpener) {
  std::filesystem::remove("pixbox.dat");
  std::vector<std::string> opened;
  const TextOpener openText = [&opened](const std::string& name) -> std::unique_ptr<TextSource> {
    opened.push_back(name);
    if (name == "pixbox.dat") {
      return std::make_unique<MemorySource>("COM1:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
    }
    if (name == "s") return std::make_unique<MemorySource>("#BLK\n#RPT1\nseq\n#FRM\n");
    if (name == "seq") return std::make_unique<MemorySource>("");
    return nullptr;
  };
  EXPECT_EQ(runProgram({"ggx", "s"}, {port, console, clock, localTime, openText}), 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"pixbox.dat", "s", "s", "seq"}));
  EXPECT_NE(afterStartUp().find("GLOWGRID File Opened OK"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(RunTest, UnknownCommandsPlayTheFileOperand) {
  EXPECT_EQ(run({"Mixed.Seq", "#clsx"}), 1);
  EXPECT_EQ(afterStartUp(),
            "COMMAND:#CLSX\r\nINTERPRETING VIXEN FILE : Mixed.Seq\r\n"
            "FAILED to open GLOWGRID FILE !!!\r\n(Check the syntax of your command line)\r\n<ERR>");
  EXPECT_EQ(console.errors, "Mixed.Seq: No such file or directory\n");
}

TEST_F(RunTest, APortThatNeverOpensIsRetriedWithMarks) {
  dir.write("pixbox.dat", "COM7:\r\n1\r\n");
  int attempts = 0;
  port.opensAllowed = [&](const PortTarget& target) {
    return target.comNumber == 7 && ++attempts > 2;
  };
  EXPECT_EQ(run({"#BLK"}), 0);
  EXPECT_TRUE(console.text.starts_with(
      "PIXBOX.DAT FOUND\r\nAttempting to open COM portCOM7:\r\n##COM port OK (COM7:)\r\n"
      "F_delay= 0 H_delay= 0\r\n"))
      << console.text;
}

}  // namespace
}  // namespace ggx
