// The preview window's parts: the font, and the console's hand-over to and
// from a window.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/font8x8.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/preview_window.h"

namespace ggx {
namespace {

// The consoles time escape-sequence gaps in real time.
PosixClock realClock;

TEST(Font, EveryPrintableCharacterHasAShapeOfItsOwnThatKeepsApartFromItsNeighbours) {
  std::set<Glyph> seen;
  for (int code = 0x20; code < 0x7f; ++code) {
    const Glyph& glyph = glyphFor(static_cast<char>(code));
    SCOPED_TRACE(std::string(1, static_cast<char>(code)));
    EXPECT_TRUE(seen.insert(glyph).second) << "same shape as an earlier character";
    bool lit = false;
    for (std::uint8_t bits : glyph) {
      EXPECT_EQ(bits & 0x83, 0) << "the left column and the two right ones stay dark";
      lit = lit || bits != 0;
    }
    EXPECT_EQ(lit, code != ' ');
  }
  // Bytes without a shape of their own share the box, which no printable character has.
  const Glyph& box = glyphFor('\x7f');
  EXPECT_EQ(seen.count(box), 0u);
  for (char c : {'\0', '\x1b', '\x80', '\xc3', '\xff'}) EXPECT_EQ(glyphFor(c), box);
}

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      readEnd = fds[0];
      writeEnd = fds[1];
    }
  }
  ~Pipe() {
    ::close(readEnd);
    ::close(writeEnd);
  }
  void put(const std::string& bytes) const {
    ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string take() const {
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

/// What a stand-in window saw, kept by the test after the console drops it.
struct WindowLog {
  std::string text;
  std::deque<Key> keys;  ///< Typed into the window, not yet collected.
  bool closedByUser = false;
  int open = 0;      ///< Stand-ins alive now.
  int openedAt = 0;  ///< Stand-ins that were alive when the last one was made.
};

/// A preview window the test drives: it "types" keys and "closes" it.
class WindowStandIn final : public WindowConsole {
 public:
  explicit WindowStandIn(WindowLog& log) : log_(log) {
    log_.openedAt = log_.open;
    ++log_.open;
  }
  ~WindowStandIn() override { --log_.open; }
  void write(std::string_view text) override { log_.text += text; }
  void clearScreen() override { log_.text += "<CLS>"; }
  void flush() override {}
  void collectKeys(std::deque<Key>& keys) override {
    for (; !log_.keys.empty(); log_.keys.pop_front()) keys.push_back(log_.keys.front());
  }
  bool awaitKeys() override { return !log_.keys.empty(); }
  bool openWindow() override { return false; }
  bool closed() const override { return log_.closedByUser; }

 private:
  WindowLog& log_;
};

void closeByUser(WindowLog& log) {
  log.keys.push_back("\x1b");
  log.closedByUser = true;
}

std::deque<Key> collected(Console& console) {
  std::deque<Key> keys;
  console.collectKeys(keys);
  return keys;
}

TEST(ConsoleWindow, AClosedWindowGivesTextAndKeysBackAndItsCloseIsAKey) {
  Pipe input;
  Pipe output;
  WindowLog log;
  PosixConsole console(realClock, input.readEnd, output.writeEnd,
                       [&] { return std::make_unique<WindowStandIn>(log); });
  ASSERT_TRUE(console.openWindow());
  console.write("frame 1\r\n");
  input.put("t");  // typed in the terminal while the window has the keyboard
  log.keys.push_back("a");
  EXPECT_EQ(collected(console), std::deque<Key>{"a"});

  log.keys.push_back("b");
  closeByUser(log);
  // The wait in progress ends: the keys typed before closing, the close
  // itself, then the terminal's keys, which were left unread while the window was open.
  EXPECT_TRUE(console.awaitKeys());
  EXPECT_EQ(collected(console), (std::deque<Key>{"b", "\x1b", "t"}));
  EXPECT_EQ(log.open, 0);
  console.write("frame 2\r\n");
  console.flush();
  EXPECT_EQ(log.text, "frame 1\r\n");
  EXPECT_EQ(output.take(), "frame 2\r\n");
}

TEST(ConsoleWindow, ClosingIsNoticedByWritingToo) {
  Pipe input;
  Pipe output;
  WindowLog log;
  PosixConsole console(realClock, input.readEnd, output.writeEnd,
                       [&] { return std::make_unique<WindowStandIn>(log); });
  ASSERT_TRUE(console.openWindow());
  log.keys.push_back("a");
  closeByUser(log);
  console.clearScreen();
  console.write("after");
  console.flush();
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(output.take(), "after");  // a pipe is no screen: clearing sends nothing
  // The keys of the window that went away are still there, ahead of the terminal's.
  input.put("t");
  EXPECT_TRUE(console.awaitKeys());
  EXPECT_EQ(collected(console), (std::deque<Key>{"a", "\x1b", "t"}));
}

TEST(ConsoleWindow, OpeningAgainClosesTheOldWindowFirstAndKeepsItsKeys) {
  Pipe input;
  Pipe output;
  WindowLog log;
  bool giveWindow = true;
  PosixConsole console(realClock, input.readEnd, output.writeEnd, [&]() -> std::unique_ptr<WindowConsole> {
    if (!giveWindow) return nullptr;
    return std::make_unique<WindowStandIn>(log);
  });
  ASSERT_TRUE(console.openWindow());
  log.keys.push_back("a");
  ASSERT_TRUE(console.openWindow());
  EXPECT_EQ(log.openedAt, 0);  // the first window had gone before the second was made
  EXPECT_EQ(log.open, 1);
  console.write("x");
  EXPECT_EQ(log.text, "x");
  EXPECT_EQ(collected(console), std::deque<Key>{"a"});

  // No window this time: the old one is closed all the same, and the console goes on.
  giveWindow = false;
  EXPECT_FALSE(console.openWindow());
  EXPECT_EQ(log.open, 0);
  console.write("y");
  console.flush();
  EXPECT_EQ(output.take(), "y");
}

/// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PreviewWindow, NoWindowSystemNamedMeansNoWindow) {
  ScopedVariable display("DISPLAY", nullptr);
  ScopedVariable wayland("WAYLAND_DISPLAY", "");
  EXPECT_EQ(openPreviewWindow(), nullptr);
}

}  // namespace
}  // namespace ggx
