#include "platform/posix/posix_console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cooked_terminal.h"
#include "platform/posix/posix_clock.h"
#include "support/child_process.h"
#include "support/pty_pair.h"

namespace ggx {
namespace {

// The consoles time escape-sequence gaps in real time.
PosixClock realClock;

using testing::ChildOptions;
using testing::ChildProcess;
using testing::PtyPair;

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      readEnd = fds[0];
      writeEnd = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (readEnd >= 0) ::close(readEnd);
    readEnd = -1;
  }
  void closeWrite() {
    if (writeEnd >= 0) ::close(writeEnd);
    writeEnd = -1;
  }
  void put(const std::string& bytes) const {
    ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  /// What is waiting in the pipe, without waiting for more.
  std::string take() const {
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
    std::string bytes;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(readEnd, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  int readEnd = -1;
  int writeEnd = -1;
};

/// Collects keys until `count` have come, waiting at most a few seconds.
std::deque<Key> keysFrom(Console& console, std::size_t count) {
  std::deque<Key> keys;
  const double deadline = realClock.seconds() + 5;
  console.collectKeys(keys);
  while (keys.size() < count && realClock.seconds() < deadline && console.awaitKeys()) {
    console.collectKeys(keys);
  }
  return keys;
}

TEST(ConsoleNonTerminalInput, EveryByteIsAKeyAndTheEndIsFinal) {
  Pipe input;
  Pipe output;
  input.put("ab\x1b[A\n");
  input.closeWrite();
  PosixConsole console(realClock, input.readEnd, output.writeEnd);
  EXPECT_EQ(keysFrom(console, 6), (std::deque<Key>{"a", "b", "\x1b", "[", "A", "\n"}));
  EXPECT_FALSE(console.awaitKeys());
  std::deque<Key> more;
  console.collectKeys(more);
  EXPECT_TRUE(more.empty());
  EXPECT_FALSE(console.awaitKeys());
}

TEST(ConsoleNonTerminalInput, CollectingNeverWaitsAndEmptyInputEndsAtOnce) {
  Pipe input;
  Pipe output;
  PosixConsole console(realClock, input.readEnd, output.writeEnd);
  std::deque<Key> keys;
  console.collectKeys(keys);  // the writer is still there: nothing yet, and no wait
  EXPECT_TRUE(keys.empty());
  input.put("k");
  EXPECT_TRUE(console.awaitKeys());
  console.collectKeys(keys);
  EXPECT_EQ(keys, std::deque<Key>{"k"});
  input.closeWrite();
  while (console.awaitKeys()) console.collectKeys(keys);
  EXPECT_EQ(keys, std::deque<Key>{"k"});
}

TEST(ConsoleOutput, TextReachesAPipeWhenPrintedAndNoScreenControls) {
  Pipe input;
  Pipe output;
  PosixConsole console(realClock, input.readEnd, output.writeEnd);
  console.clearScreen();
  console.write("PIXBOX.DAT FOUND\r\n");
  EXPECT_EQ(output.take(), "PIXBOX.DAT FOUND\r\n");  // no wait, no flush needed
  console.write("#");
  EXPECT_EQ(output.take(), "#");
  console.flush();
  EXPECT_EQ(output.take(), "");
}

TEST(ConsoleOutput, AClosedPipeIsIgnored) {
  Pipe input;
  Pipe output;
  output.closeRead();
  PosixConsole console(realClock, input.readEnd, output.writeEnd);
  console.write("nobody reads this\r\n");
  console.flush();  // EPIPE, not SIGPIPE
  console.write("nor this");
  console.flush();
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST(ConsoleTerminal, RawKeysGroupedAndSettingsGivenBack) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  testing::cookTerminal(pty.slaveFd());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slaveFd(), &before), 0);
  {
    PosixConsole console(realClock, pty.slaveFd(), pty.slaveFd());
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts

    console.clearScreen();
    console.write("x");  // the clear and the text arrive together, unflushed
    EXPECT_TRUE(pty.waitForText("\x1b[2J\x1b[Hx", 5));

    pty.type(
        "\x1b[A"
        "\xc3\xa9"
        "\x1bOP"
        "\x1b[15~"
        "z"
        "\x13\x11");  // Ctrl-S and Ctrl-Q are keys, not flow control
    EXPECT_EQ(keysFrom(console, 7),
              (std::deque<Key>{"\x1b[A", "\xc3\xa9", "\x1bOP", "\x1b[15~", "z", "\x13", "\x11"}));
    // Escape on its own is a key once it is clear that nothing follows it.
    pty.type("\x1b");
    EXPECT_EQ(keysFrom(console, 1), std::deque<Key>{"\x1b"});
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slaveFd(), &after), 0);
  EXPECT_TRUE(testing::sameModes(before, after));
}

/// A console that stands in for the preview window.
class WindowStandIn final : public WindowConsole {
 public:
  explicit WindowStandIn(std::string& text) : text_(text) {}
  void write(std::string_view text) override { text_ += text; }
  void clearScreen() override { text_ += "<CLS>"; }
  void flush() override {}
  void collectKeys(std::deque<Key>& keys) override { keys.push_back("w"); }
  bool awaitKeys() override { return true; }
  bool openWindow() override { return false; }
  bool closed() const override { return false; }

 private:
  std::string& text_;
};

TEST(ConsoleWindow, NoWindowYetAndAWindowTakesOverTextAndKeys) {
  Pipe input;
  Pipe output;
  {
    PosixConsole console(realClock, input.readEnd, output.writeEnd);
    EXPECT_FALSE(console.openWindow());
    console.write("still here");
    console.flush();
    EXPECT_EQ(output.take(), "still here");
  }
  std::string windowText;
  PosixConsole console(realClock, input.readEnd, output.writeEnd,
                       [&] { return std::make_unique<WindowStandIn>(windowText); });
  console.write("before ");
  ASSERT_TRUE(console.openWindow());
  EXPECT_EQ(output.take(), "before ");  // flushed on the way into the window
  console.clearScreen();
  console.write("frame");
  console.flush();
  EXPECT_EQ(windowText, "<CLS>frame");
  EXPECT_EQ(output.take(), "");
  std::deque<Key> keys;
  console.collectKeys(keys);
  EXPECT_EQ(keys, std::deque<Key>{"w"});
}

// The ways out of a program holding the console, watched from outside.
struct WayOut {
  const char* name;
  const char* mode;
  std::function<void(ChildProcess&, PtyPair&)> act;
  int signal;  ///< expected ending signal, or 0 for a normal exit
  int exitStatus;
  std::string output;
};

TEST(ConsoleTerminal, SettingsComeBackOnEveryWayOut) {
  const WayOut waysOut[] = {
      {"Ctrl-C", "wait", [](ChildProcess&, PtyPair& pty) { pty.type("\x03"); }, SIGINT, -1,
       "READY\r\n"},
      {"SIGTERM", "wait", [](ChildProcess& child, PtyPair&) { child.sendSignal(SIGTERM); }, SIGTERM,
       -1, "READY\r\n"},
      {"SIGHUP", "wait", [](ChildProcess& child, PtyPair&) { child.sendSignal(SIGHUP); }, SIGHUP,
       -1, "READY\r\n"},
      {"SIGUSR1", "wait", [](ChildProcess& child, PtyPair&) { child.sendSignal(SIGUSR1); }, SIGUSR1,
       -1, "READY\r\n"},
      {"SIGUSR2", "wait", [](ChildProcess& child, PtyPair&) { child.sendSignal(SIGUSR2); }, SIGUSR2,
       -1, "READY\r\n"},
      {"SIGALRM", "wait", [](ChildProcess& child, PtyPair&) { child.sendSignal(SIGALRM); }, SIGALRM,
       -1, "READY\r\n"},
      {"SIGXCPU", "wait", [](ChildProcess& child, PtyPair&) { child.sendSignal(SIGXCPU); }, SIGXCPU,
       -1, "READY\r\n"},
      {"std::abort", "abort", [](ChildProcess&, PtyPair&) {}, SIGABRT, -1, "READY\r\n"},
      {"std::exit", "exit", [](ChildProcess&, PtyPair&) {}, 0, 0, "READY\r\n"},
      {"return", "keys", [](ChildProcess&, PtyPair& pty) { pty.type("\x1b[Ax\x1bOP\x13\x11q"); }, 0,
       0, "READY\r\n1b5b41\r\n78\r\n1b4f50\r\n13\r\n11\r\n71\r\n"},
  };
  for (const WayOut& way : waysOut) {
    SCOPED_TRACE(way.name);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    testing::cookTerminal(pty.slaveFd());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &before), 0);

    ChildOptions options;
    options.program = testing::programPath("ggx_console_probe").string();
    options.args = {way.mode};
    options.terminal = &pty;
    ChildProcess child(options);
    ASSERT_TRUE(child.waitForOutput("READY\r\n", 10)) << child.output();
    if (std::string(way.mode) == "wait") {
      termios raw{};
      ASSERT_EQ(tcgetattr(pty.slaveFd(), &raw), 0);
      EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
      EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), 0u);
    }
    way.act(child, pty);
    const testing::ChildResult result = child.finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, way.signal);
    EXPECT_EQ(result.exitStatus, way.exitStatus);
    EXPECT_EQ(result.output, way.output);

    termios after{};
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &after), 0);
    EXPECT_TRUE(testing::sameModes(before, after));
  }
}

TEST(ConsoleNonTerminalInput, AProgramReadingKeysFromAPipeEndsWithIt) {
  const testing::ChildResult result = testing::runChild(
      testing::programPath("ggx_console_probe").string(), {"keys"}, {}, "a\x1b[A", 10);
  EXPECT_EQ(result.output, "READY\r\n61\r\n1b\r\n5b\r\n41\r\n");
  EXPECT_EQ(result.exitStatus, 3);  // input ended; no key wait hangs
}

}  // namespace
}  // namespace ggx
