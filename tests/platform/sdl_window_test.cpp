// The SDL preview window itself. It needs a display: tools/window-test.sh runs
// these tests under Xvfb, and tests keys and closing there from outside, with
// real X events. Without a display they are skipped.
#include "platform/posix/sdl_window.h"

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/preview_window.h"

namespace ggx {
namespace {

// The consoles time escape-sequence gaps in real time.
PosixClock realClock;

bool displayNamed() {
  const char* value = std::getenv("DISPLAY");
  return value != nullptr && *value != '\0';
}

TEST(SdlWindow, OpensAgainAndAgainAndHoldsTheTextWritten) {
  if (!displayNamed()) GTEST_SKIP() << "no X display";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<ThreadedWindow> window = openSdlWindow("x11");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->closed());
    window->write("COMMAND:#DIS\r\n");
    window->clearScreen();
    window->write("\r\n" + std::string(96, '-') + "\r\n*");
    const TextGrid text = window->text();
    EXPECT_EQ(text.row(0).find_first_not_of(' '), std::string_view::npos);
    EXPECT_EQ(text.row(1), std::string(96, '-') + "    ");
    EXPECT_EQ(text.row(2).substr(0, 2), "* ");
    std::deque<Key> keys;
    window->collectKeys(keys);
    EXPECT_TRUE(keys.empty());
  }
}

TEST(SdlWindow, TheConsoleOpensItAfreshAndClosesItAtTheEnd) {
  if (!displayNamed()) GTEST_SKIP() << "no X display";
  PosixConsole console(realClock, -1, -1, openPreviewWindow);
  ASSERT_TRUE(console.openWindow());
  console.write("first");
  ASSERT_TRUE(console.openWindow());
  console.write("second");
  console.flush();
}

}  // namespace
}  // namespace ggx
