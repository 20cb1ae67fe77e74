#include "platform/win32/preview_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_console.h"

namespace ggx {
namespace {

/// Keys from the window, waiting for them as the program would.
std::vector<Key> awaitKeys(Console& window, std::size_t count) {
  std::deque<Key> keys;
  while (keys.size() < count) {
    window.collectKeys(keys);
    if (keys.size() < count && !window.awaitKeys()) break;
  }
  return {keys.begin(), keys.end()};
}

TEST(PreviewWindow, ShowsTextInItsGridAndTakesKeysFromItsOwnThread) {
  std::unique_ptr<ThreadedWindow> window = openPreviewWindow();
  if (!window) GTEST_SKIP() << "no window system";
  const HWND handle = previewWindowHandle(*window);

  RECT client{};
  ASSERT_TRUE(GetClientRect(handle, &client));
  EXPECT_EQ(client.right - client.left, 800);
  EXPECT_EQ(client.bottom - client.top, 600);

  window->write("COMMAND:#DIS\r\n");
  window->clearScreen();
  window->write("\r\n" + std::string(96, '-') + "\r\n*");
  const TextGrid text = window->text();
  EXPECT_EQ(text.row(0).find_first_not_of(' '), std::string_view::npos);
  EXPECT_EQ(text.row(1).substr(0, 97), std::string(96, '-') + " ");
  EXPECT_EQ(text.row(2).substr(0, 2), "* ");

  // Typed characters come as WM_CHAR, other keys as WM_KEYDOWN.
  PostMessageW(handle, WM_CHAR, 'a', 0);
  PostMessageW(handle, WM_KEYDOWN, VK_SHIFT, 0);
  PostMessageW(handle, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(handle, WM_CHAR, '\r', 0);
  EXPECT_EQ(awaitKeys(*window, 3), (std::vector<Key>{"a", "\x1b[A", "\r"}));
  EXPECT_FALSE(window->closed());
}

TEST(PreviewWindow, ClosingTheWindowGivesTheConsoleBackItsTextAndKeys) {
  HANDLE input = nullptr;
  HANDLE inputWriter = nullptr;
  HANDLE output = nullptr;
  HANDLE outputWriter = nullptr;
  ASSERT_TRUE(CreatePipe(&input, &inputWriter, nullptr, 0));
  ASSERT_TRUE(CreatePipe(&output, &outputWriter, nullptr, 0));
  ThreadedWindow* opened = nullptr;
  {
    Win32Console console(input, outputWriter, [&opened] {
      std::unique_ptr<ThreadedWindow> window = openPreviewWindow();
      opened = window.get();
      return window;
    });
    console.write("before\r\n");
    if (!console.openWindow()) {
      GTEST_SKIP() << "no window system";
    }
    ASSERT_NE(opened, nullptr);
    console.write("in the window\r\n");
    EXPECT_EQ(opened->text().row(0).substr(0, 14), "in the window ");

    // A wait for a key ends when the user closes the window, with Escape.
    HWND window = previewWindowHandle(*opened);
    std::thread closer([window] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(console.awaitKeys());
    closer.join();
    while (!opened->closed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    console.write("after\r\n");
    console.flush();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(inputWriter, "q", 1, &written, nullptr));
    // The piped key is read in the background: wait for it.
    std::deque<Key> keys;
    while (keys.size() < 2 && console.awaitKeys()) console.collectKeys(keys);
    EXPECT_EQ(keys, (std::deque<Key>{"\x1b", "q"}));

    // "#DIS" again opens a new window.
    ASSERT_TRUE(console.openWindow());
    console.write("again");
    EXPECT_EQ(opened->text().row(0).substr(0, 6), "again ");
  }
  char buffer[64] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(output, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "before\r\nafter\r\n");
  for (HANDLE h : {input, inputWriter, output, outputWriter}) CloseHandle(h);
}

}  // namespace
}  // namespace ggx
