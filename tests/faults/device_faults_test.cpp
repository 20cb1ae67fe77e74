// The hardware going away under a running program, and the program stopped
// from outside, end to end: a pseudo-terminal stands in for the board's
// serial line and another for the user's terminal.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "faults/fault_helpers.h"
#include "platform/cooked_terminal.h"
#include "platform/posix/monotonic_seconds.h"

namespace ggx::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// A user's terminal in its everyday line mode, and its settings as found.
struct Keyboard {
  Keyboard() {
    cookTerminal(pty.slaveFd());
    tcgetattr(pty.slaveFd(), &before);
  }
  bool raw() const {
    termios now{};
    tcgetattr(pty.slaveFd(), &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0;
  }
  bool asFound() const {
    termios now{};
    tcgetattr(pty.slaveFd(), &now);
    return sameModes(before, now);
  }
  PtyPair pty;
  termios before{};
};

class DeviceFaults : public E2eTest {
 protected:
  ChildOptions withKeyboard(const std::vector<std::string>& args, Keyboard& keyboard) {
    ChildOptions options;
    options.program = programPath("ggx").string();
    options.args = args;
    options.workingDir = dir.path();
    options.terminal = &keyboard.pty;
    options.timeoutSeconds = 20;
    return options;
  }
};

TEST_F(DeviceFaults, TheBoardVanishingMidPlaybackEndsNothingButItsOutput) {
  // Forty frames 20 ms apart: the cable goes after the first two, the run
  // plays the rest into the void at the same pace and carries on.
  std::vector<std::vector<Pixel>> frames;
  for (int i = 0; i < 40; ++i) frames.push_back({{i % 32, (i * 7) % 96}});
  dir.write("show.seq", sequenceOf(frames));
  writeSettings("4", "20", "0", "0", "0");

  ChildProcess child(
      {programPath("ggx").string(), {"show.seq", "#FRM", "#BLK", "#TIME"}, dir.path(), "k", 20});
  const MessageBuffer firstTwo = [&] {
    MessageBuffer bytes = wholeFrameBytes(frames[0]);
    const MessageBuffer second = wholeFrameBytes(frames[1]);
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
  }();
  const Bytes arrived = board.waitForBytes(firstTwo.size(), 5);
  ASSERT_GE(arrived.size(), firstTwo.size());
  EXPECT_TRUE(std::equal(firstTwo.begin(), firstTwo.end(), arrived.begin()));
  board.closeMaster();

  const ChildResult result = child.finish();
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string played =
      "COMMAND:#FRM\r\nINTERPRETING VIXEN FILE : show.seq\r\nGLOWGRID File Opened OK\r\n"
      "Found Frame Data\r\nCOMMAND:#BLK\r\nCOMMAND:#TIME\r\nTime elapsed =     ";
  ASSERT_NE(result.output.find(played), std::string::npos) << result.output;
  // Every frame was still paced: forty frames at 20 ms take 0.8 s at least.
  const double elapsed =
      std::stod(result.output.substr(result.output.find(played) + played.size()));
  EXPECT_GE(elapsed, 0.75);
  EXPECT_TRUE(result.output.ends_with(" seconds\r\nPRESS ANY KEY TO CONTINUE\r\n"));
}

TEST_F(DeviceFaults, APortThatNeverOpensStoppedByCtrlCLeavesTheTerminalAsFound) {
  dir.write("pixbox.dat", "/dev/ggx-no-such-port:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.pty.ok());
  ChildProcess child(withKeyboard({"#CLS"}, keyboard));
  ASSERT_TRUE(child.waitForOutput("Attempting to open COM port/dev/ggx-no-such-port:\r\n###", 10))
      << child.output().substr(0, 200);
  EXPECT_TRUE(keyboard.raw());
  keyboard.pty.type("\x03");
  const ChildResult result = child.finish();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_TRUE(keyboard.asFound());
  EXPECT_TRUE(board.drain(0.05).empty());
}

TEST_F(DeviceFaults, SignalsDuringAKeyWaitGiveTheTerminalBack) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.pty.ok());
    ChildProcess child(withKeyboard({}, keyboard));  // the help screen waits for a key
    ASSERT_TRUE(child.waitForOutput(" Press any key to continue\r\n", 10)) << child.output();
    EXPECT_TRUE(keyboard.raw());
    child.sendSignal(signalNumber);
    const ChildResult result = child.finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, signalNumber);
    EXPECT_TRUE(keyboard.asFound());
  }
}

TEST_F(DeviceFaults, SetupStoppedAtAQuestionLeavesNoSettingsFile) {
  // A settings file naming no port would be retried for ever at the next start.
  std::filesystem::remove(dir.path() / "pixbox.dat");
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.pty.ok());
  ChildProcess child(withKeyboard({"#CLS"}, keyboard));
  ASSERT_TRUE(child.waitForOutput("Would you like to setup (y/n)? ", 10)) << child.output();
  keyboard.pty.type("y");
  ASSERT_TRUE(child.waitForOutput("eg 'COM1:' : ", 10)) << child.output();
  keyboard.pty.type(board.slavePath() + ":\r4\r");
  ASSERT_TRUE(child.waitForOutput("Now enter the frame delay (ms) (normal= 50)", 10))
      << child.output();
  EXPECT_FALSE(dir.exists("pixbox.dat"));
  keyboard.pty.type("\x03");
  const ChildResult result = child.finish();
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_FALSE(dir.exists("pixbox.dat"));
  EXPECT_TRUE(keyboard.asFound());
}

TEST_F(DeviceFaults, CtrlZGivesTheShellItsTerminalAndFgBringsKeyModeBack) {
  // A shell with job control, so that the stop really stops the program and
  // "fg" continues it in the foreground.
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.pty.ok());
  std::vector<std::string> arguments = {"-mc", "\"$0\" \"$@\"; echo stopped; read go; fg"};
  for (const std::string& part : execPrefix()) arguments.push_back(part);
  arguments.insert(arguments.end(), {programPath("ggx").string(), "#DLY-1"});
  ChildOptions options = withKeyboard(arguments, keyboard);
  options.program = "/bin/sh";
  ChildProcess child(options);
  ASSERT_TRUE(child.waitForOutput("COMMAND:#DLY-1\r\n", 10)) << child.output();
  EXPECT_TRUE(keyboard.raw());
  keyboard.pty.type("\x1a");
  ASSERT_TRUE(child.waitForOutput("stopped", 10)) << child.output();
  EXPECT_TRUE(keyboard.asFound());
  keyboard.pty.type("go\n");
  const double deadline = kit::monotonicSeconds() + 10;
  while (!keyboard.raw() && kit::monotonicSeconds() < deadline) usleep(10000);
  EXPECT_TRUE(keyboard.raw());
  keyboard.pty.type("k");  // ends the wait, and the run
  const ChildResult result = child.finish();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(keyboard.asFound());
}

/// Whether a terminal is held for exclusive use (TIOCEXCL): then nobody but
/// the superuser can open it.
bool heldExclusively(int fd) {
  int exclusive = 0;
  return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

/// Every setting of a terminal, speed included.
bool sameSettings(const termios& a, const termios& b) {
  return sameModes(a, b) && cfgetospeed(&a) == cfgetospeed(&b) &&
         cfgetispeed(&a) == cfgetispeed(&b);
}

TEST_F(DeviceFaults, TheBoardsLineIsGivenBackAsFoundOnEveryWayOut) {
  // A port shared with a terminal program, at its speed and in line mode.
  cookTerminal(board.slaveFd());
  termios found{};
  tcgetattr(board.slaveFd(), &found);
  cfsetospeed(&found, B9600);
  cfsetispeed(&found, B9600);
  ASSERT_EQ(tcsetattr(board.slaveFd(), TCSANOW, &found), 0);
  const auto asFound = [&] {
    termios now{};
    tcgetattr(board.slaveFd(), &now);
    return sameSettings(found, now);
  };

  const ChildResult normal = ggx({"#CLS"});
  EXPECT_EQ(normal.exitStatus, 0);
  EXPECT_TRUE(asFound()) << "normal end";
  EXPECT_EQ(board.waitForBytes(12, 5).size(), 12u);  // the panels got their message

  const ChildResult fatal = ggx({"missing.seq", "#FRM"});
  EXPECT_EQ(fatal.exitStatus, 1);
  EXPECT_TRUE(asFound()) << "fatal end";

  // (qemu-user passes no TIOCEXCL or TIOCGEXCL on: under it exclusive use goes unchecked.)
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.pty.ok());
    ChildProcess child(withKeyboard({}, keyboard));  // the help screen waits for a key
    ASSERT_TRUE(child.waitForOutput(" Press any key to continue\r\n", 10)) << child.output();
    termios during{};
    tcgetattr(board.slaveFd(), &during);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B57600));
    EXPECT_TRUE(heldExclusively(board.slaveFd()) || underEmulator());
    child.sendSignal(signalNumber);
    const ChildResult result = child.finish();
    EXPECT_EQ(result.signal, signalNumber);
    EXPECT_TRUE(asFound()) << "signal " << signalNumber;
    EXPECT_FALSE(heldExclusively(board.slaveFd()) && !underEmulator()) << "signal " << signalNumber;
    EXPECT_TRUE(keyboard.asFound()) << "signal " << signalNumber;
  }
}

// ggx's own terminal named as the port (as a board's reused pseudo-terminal
// number can be): never opened, so nothing is written there and its settings
// and exclusive use are as found, also after a signal.
TEST_F(DeviceFaults, TheKeyboardNamedAsThePortIsNeverOpened) {
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.pty.ok());
  const std::string port = keyboard.pty.slavePath();
  dir.write("pixbox.dat", port + ":\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
  ChildProcess child(withKeyboard({"#CLS"}, keyboard));
  ASSERT_TRUE(child.waitForOutput("Attempting to open COM port" + port + ":\r\n##", 10))
      << child.output();
  EXPECT_FALSE(heldExclusively(keyboard.pty.slaveFd()));
  child.sendSignal(SIGTERM);
  const ChildResult result = child.finish();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.output.find("COM port OK"), std::string::npos) << result.output;
  EXPECT_EQ(result.errors.rfind("ggx: cannot open " + port +
                                    ": it is another program's terminal (a terminal window, a "
                                    "login)\n",
                                0),
            0u)
      << result.errors;
  EXPECT_TRUE(keyboard.asFound());
  const Bytes onTheTerminal = keyboard.pty.drain();
  EXPECT_EQ(std::count(onTheTerminal.begin(), onTheTerminal.end(), 0x7E), 0);
}

TEST_F(DeviceFaults, ClosedStandardInputOrOutputNeverBecomesTheBoardsLine) {
  // Started without a descriptor, the program must not let the serial port
  // take its number: key waits would read the board's line, text would go to it.
  const Bytes blank = {0x7E, 0x98, 0x0D, 0x0A};
  // The shell starts ggx, through the emulator when there is one.
  std::vector<std::string> ggx = execPrefix();
  ggx.push_back(programPath("ggx").string());
  const auto shell = [&ggx](const std::string& script, std::vector<std::string> args) {
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), ggx.begin(), ggx.end());
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  const ChildResult noInput =
      runChild("/bin/sh", shell("exec \"$0\" \"$@\" <&-", {"#BLK", "#TIME"}), dir.path(), "", 5);
  ASSERT_TRUE(noInput.exited) << "timed out: " << noInput.timedOut;
  EXPECT_EQ(noInput.exitStatus, 0);
  EXPECT_TRUE(noInput.output.ends_with(" seconds\r\nPRESS ANY KEY TO CONTINUE\r\n"));
  EXPECT_EQ(board.waitForBytes(blank.size(), 5), blank);

  board.clearReceived();
  const ChildResult noOutput =
      runChild("/bin/sh", shell("exec \"$0\" \"$@\" >&-", {"#BLK"}), dir.path(), "", 5);
  ASSERT_TRUE(noOutput.exited);
  EXPECT_EQ(noOutput.exitStatus, 0);
  EXPECT_EQ(board.waitForBytes(blank.size(), 5), blank);
}

}  // namespace
}  // namespace ggx::testing
