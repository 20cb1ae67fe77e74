#include <sys/file.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "e2e/e2e_fixture.h"

namespace ggx::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string helpScreen() {
  return "\r\n\r\n"
         "**************************************************************\r\n"
         "*   GLOWGRID-X COMMAND LINE INTERFACE PROGRAM                *\r\n"
         "*   BETA RELEASE 19/4/09  Anonymous      V0.9_RL             *\r\n"
         "**************************************************************\r\n"
         "\r\n"
         " This version can drive up to 2x2 PixBox/Glowgrid panels\r\n"
         "\r\n"
         "USAGE: GGX [filename] command [filename] [command] \r\n"
         "Commands:\r\n"
         "            #CLS     = clear screen\r\n"
         "            #BLK     = blank screen\r\n"
         "            #SHW     = Show screen\r\n"
         "            #RL      = Roll to Left (EDGE TRANSMISSION)\r\n"
         "            #RR      = Roll to Right\r\n"
         "            #RD      = Roll Down\r\n"
         "            #RU      = Roll UP\r\n"
         "            #FRM     = Whole Frame\r\n"
         "\r\n"
         "            #RPTxxxx = Repeat all xx times\r\n"
         "            #DLYnnnn = Wait nnnn ms\r\n"
         "            #LOOP    = Repeat until keypress\r\n"
         "            #FDLnnnn = Delay between Frames nnnn (ms)\r\n"
         "            #HDLnnnn = Delay for Horizontal scroll (ms)\r\n"
         "            #VDLnnnn = Delay for Vertical scroll (ms)\r\n"
         "            #RDLnnnn = Delay for Rotate (ms)\r\n"
         "            #NPx     = Number of active panels (1-4)\r\n"
         "\r\n"
         "            #TIME    = Display time to execute this file\r\n"
         "\r\n"
         "            #ROTR    = Rotate Clockwise (right)\r\n"
         "            #ROTL    = Rotate AntiClockwise (left)\r\n"
         "            #RINCnnn = Rotation Steps (nnn degrees)\r\n"
         "            #RTOnnn  = Rotation Angle (nnn degrees)\r\n"
         "            #RXCnnnn = Rotate Center X co-ord\r\n"
         "            #RYCnnnn = Rotate Center Y co-ord\r\n"
         "\r\n"
         "\r\n"
         "            #STA     = Send PIXBOX to stand alone mode\r\n"
         "                       (until next command received)\r\n"
         "\r\n"
         "            #CALxxx  = Coundown timer (2panels) xxx secs\r\n"
         "\r\n"
         " (OR GGX [filename] with no params to run a script file \r\n"
         "  with 1 command per line)\r\n"
         "\r\n"
         " (PIXBOX.DAT stores comport in use- delete it to choose comport)\r\n"
         "\r\n"
         " Press any key to continue\r\n";
}

TEST_F(E2eTest, NoArgumentsShowsTheHelpScreenAndAKeyEndsTheRun) {
  const ChildResult result = ggx({}, " ");
  ASSERT_TRUE(result.exited) << result.errors;
  EXPECT_EQ(result.exitStatus, 0);
  // Standard output is a pipe here, so clearing the screen writes nothing.
  EXPECT_EQ(result.output, startUpLines() + helpScreen());
  EXPECT_TRUE(board.drain().empty());
}

TEST_F(E2eTest, WithoutPixboxDatHelpAndVersionAnswerAndEndedInputFails) {
  std::filesystem::remove(dir.path() / "pixbox.dat");
  std::string help = helpScreen();
  help.erase(help.size() - std::string("\r\n Press any key to continue\r\n").size());
  for (const char* argument : {"--help", "-h"}) {
    const ChildResult result = ggx({argument});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, help) << argument;
  }
  const ChildResult version = ggx({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_TRUE(version.output.starts_with("ggx ")) << version.output;
  EXPECT_TRUE(version.output.ends_with("\r\n")) << version.output;

  // Nobody to answer the setup (standard input is an empty pipe).
  const ChildResult result = ggx({"#CLS"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output,
            "\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? \r\n"
            "SETUP: no answer (input ended)\r\n");
  EXPECT_NE(result.errors.find("standard input has ended, so the setup cannot run"),
            std::string::npos)
      << result.errors;
  EXPECT_FALSE(dir.exists("pixbox.dat"));
  EXPECT_TRUE(board.drain().empty());
}

TEST_F(E2eTest, ClsFromAScriptReachesThePort) {
  dir.write("show.txt", "#cls\r\n");
  const ChildResult result = ggx({"show.txt"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, startUpLines() +
                               "\r\nSwitching to script file : show.txt\r\n"
                               "Script File Opened OKCOMMAND:#CLS\r\n");
  EXPECT_EQ(board.waitForBytes(12, 5),
            (Bytes{0x7E, 0x9E, 0x0D, 0x0A, 0x7E, 0xA6, 0x0D, 0x0A, 0x7E, 0xC6, 0x0D, 0x0A}));
}

TEST_F(E2eTest, AScriptThatCannotBeOpenedExitsWithOne) {
  const ChildResult result = ggx({"nothere.txt"}, "k");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output, startUpLines() +
                               "\r\nSwitching to script file : nothere.txt\r\n"
                               "FAILED to open SCRIPT FILE !!!\r\n");
  EXPECT_EQ(result.errors, "nothere.txt: No such file or directory\n");
}

TEST_F(E2eTest, FatalWithNoKeysLeftStillEnds) {
  const ChildResult result = ggx({"missing.seq", "#FRM"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output, startUpLines() +
                               "COMMAND:#FRM\r\nINTERPRETING VIXEN FILE : missing.seq\r\n"
                               "FAILED to open GLOWGRID FILE !!!\r\n"
                               "(Check the syntax of your command line)\r\n");
  EXPECT_EQ(result.errors, "missing.seq: No such file or directory\n");
}

// At a terminal the wait for the key says so, after the reason.
TEST_F(E2eTest, AFatalEndAtATerminalAsksForTheKey) {
  PtyPair keyboard;
  ASSERT_TRUE(keyboard.ok());
  ChildOptions options;
  options.program = programPath("ggx").string();
  options.args = {"missing.seq", "#FRM"};
  options.workingDir = dir.path();
  options.terminal = &keyboard;
  options.stdinBytes = "k";
  options.timeoutSeconds = 20;
  const ChildResult result = runChild(options);
  ASSERT_TRUE(result.exited) << result.errors;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(
      result.output.ends_with("FAILED to open GLOWGRID FILE !!!\r\n"
                              "(Check the syntax of your command line)\r\n"))
      << result.output;
  EXPECT_EQ(result.errors, "missing.seq: No such file or directory\npress a key to end\n");
}

TEST_F(E2eTest, ADamagedSettingsFileEndsWithItsReasonInsteadOfRetrying) {
  const std::string garbage("\x01\xfe garbage", 10);
  dir.write("pixbox.dat", garbage);
  const ChildResult result = ggx({"#CLS"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output, "PIXBOX.DAT FOUND\r\nAttempting to open COM port" + garbage + "\r\n");
  EXPECT_EQ(result.errors,
            "ggx: \"" + garbage +
                "\" is not a port name: use COMn: (COM1: and up) or a device path with its colon "
                "(/dev/ttyUSB0:)\n"
                "ggx: no retry can open it, so ggx ends; correct pixbox.dat, or delete it to run "
                "the setup again\n");
}

// The reasons as the real program tells them; the permission case needs a
// user without the superuser's rights, and is checked with the port's fakes.
TEST_F(E2eTest, WhyThePortDoesNotOpenIsToldOnStandardError) {
  const std::string keepsTrying = "ggx: trying again until it opens; Ctrl-C stops ggx\n";
  {
    SCOPED_TRACE("absent");
    dir.write("pixbox.dat", "/dev/ggx-no-such-port:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
    ChildProcess child({programPath("ggx").string(), {"#CLS"}, dir.path(), "", 10});
    ASSERT_TRUE(child.waitForOutput("###", 5));
    child.sendSignal(SIGTERM);
    const ChildResult result = child.finish();
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_TRUE(result.output.starts_with(
        "PIXBOX.DAT FOUND\r\nAttempting to open COM port/dev/ggx-no-such-port:\r\n###"));
    EXPECT_EQ(result.errors,
              "ggx: cannot open /dev/ggx-no-such-port: no such device\n"
              "ggx: check the port name and its trailing colon (COM1:, /dev/ttyUSB0:)\n" +
                  keepsTrying);
  }
  {
    SCOPED_TRACE("no colon");
    dir.write("pixbox.dat", "COM3\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
    const ChildResult result = ggx({"#CLS"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, "PIXBOX.DAT FOUND\r\nAttempting to open COM portCOM3\r\n");
    EXPECT_EQ(
        result.errors,
        "ggx: the port name \"COM3\" lacks its trailing colon: write \"COM3:\" in pixbox.dat\n"
        "ggx: no retry can open it, so ggx ends; correct pixbox.dat, or delete it to run "
        "the setup again\n");
  }
  {
    SCOPED_TRACE("locked, then let go");
    writeSettings("4", "50", "50", "100", "0");
    ASSERT_EQ(flock(board.slaveFd(), LOCK_EX | LOCK_NB), 0);
    ChildProcess child({programPath("ggx").string(), {"#CLS"}, dir.path(), "", 10});
    ASSERT_TRUE(child.waitForOutput("##", 5));
    flock(board.slaveFd(), LOCK_UN);
    const ChildResult result = child.finish();
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.output.ends_with("#COM port OK (" + board.slavePath() + ":)\r\n" +
                                        "F_delay= 50 H_delay= 50\r\nV_delay= 100 R_delay= 0\r\n"
                                        "Number of Panels= 4\r\nCOMMAND:#CLS\r\n"))
        << result.output;
    EXPECT_EQ(result.errors, "ggx: cannot open " + board.slavePath() +
                                 ": in use by another program\n"
                                 "ggx: end the program that holds it (a terminal program, another "
                                 "ggx)\n" +
                                 keepsTrying);
  }
}

TEST_F(E2eTest, DelayTimeAndRepeatFromTheCommandLine) {
  const ChildResult result = ggx({"#BLK", "#DLY30", "#RPT1", "#TIME"}, "x");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string expectedStart = startUpLines() +
                                    "COMMAND:#BLK\r\nCOMMAND:#DLY30\r\nCOMMAND:#RPT1\r\n"
                                    "COMMAND:#BLK\r\nCOMMAND:#DLY30\r\nCOMMAND:#RPT1\r\n"
                                    "COMMAND:#TIME\r\nTime elapsed = ";
  const std::string expectedEnd = " seconds\r\nPRESS ANY KEY TO CONTINUE\r\n";
  ASSERT_TRUE(result.output.starts_with(expectedStart)) << result.output;
  ASSERT_TRUE(result.output.ends_with(expectedEnd)) << result.output;
  // Nine characters, three decimals; at least the two delays (under an
  // emulator the start alone may take a second).
  const std::string elapsed = result.output.substr(
      expectedStart.size(), result.output.size() - expectedStart.size() - expectedEnd.size());
  EXPECT_EQ(elapsed.size(), 9u) << elapsed;
  EXPECT_EQ(elapsed.find('.'), elapsed.size() - 4) << elapsed;
  EXPECT_GE(std::stod(elapsed), 0.06) << elapsed;
  EXPECT_LT(std::stod(elapsed), 60) << elapsed;
  EXPECT_EQ(board.waitForBytes(8, 5), (Bytes{0x7E, 0x98, 0x0D, 0x0A, 0x7E, 0x98, 0x0D, 0x0A}));
}

}  // namespace
}  // namespace ggx::testing
