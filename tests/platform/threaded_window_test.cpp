// The threaded window's start-up, its shared text and keys, and every way
// its loop can end, with a stand-in loop in place of a window system.
#include "platform/threaded_window.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace ggx {
namespace {

/// What the stand-in loop did, kept by the test after the window has gone.
struct LoopLog {
  std::mutex mutex;
  std::condition_variable changed;
  bool canOpen = true;
  int opened = 0;
  int closed = 0;
  bool running = false;
  bool ended = false;
  int wakes = 0;
  int wakesAfterTheEnd = 0;
  bool sawStop = false;
  std::string lastText;     ///< Row 0 of the text the loop last took.
  bool loseWindow = false;  ///< The test makes the window go away on its own.
  std::deque<Key> typed;    ///< Keys the test "types" into the window.
};

/// Like a message loop: sleeps until woken, then looks at what changed.
class LoopStandIn final : public WindowLoop {
 public:
  explicit LoopStandIn(LoopLog& log) : log_(log) {}

  bool open() override {
    std::lock_guard lock(log_.mutex);
    ++log_.opened;
    return log_.canOpen;
  }

  void run(WindowShared& shared) override {
    // The log's lock is never held while `shared` is called: wake() comes
    // under the window's own lock.
    TextGrid shown;
    int wakesSeen = -1;
    while (true) {
      std::deque<Key> typed;
      bool lose = false;
      {
        std::unique_lock lock(log_.mutex);
        log_.running = true;
        log_.changed.notify_all();
        log_.changed.wait(lock, [&] {
          return log_.wakes != wakesSeen || !log_.typed.empty() || log_.loseWindow;
        });
        wakesSeen = log_.wakes;
        typed.swap(log_.typed);
        lose = log_.loseWindow;
      }
      shared.addKeys(std::move(typed));
      const bool changed = shared.takeText(shown);
      const bool stop = shared.stopping();
      std::lock_guard lock(log_.mutex);
      if (changed) log_.lastText = std::string(shown.row(0));
      log_.changed.notify_all();
      if (stop || lose) {
        log_.sawStop = stop;
        log_.ended = true;
        return;
      }
    }
  }

  void close() override {
    std::lock_guard lock(log_.mutex);
    ++log_.closed;
  }

  void wake() override {
    std::lock_guard lock(log_.mutex);
    ++log_.wakes;
    if (log_.ended) ++log_.wakesAfterTheEnd;
    log_.changed.notify_all();
  }

 private:
  LoopLog& log_;
};

std::unique_ptr<ThreadedWindow> openWith(LoopLog& log) {
  return ThreadedWindow::open(std::make_unique<LoopStandIn>(log));
}

/// Waits (without end: a test that hangs has failed) until `done` holds.
template <typename Condition>
void waitUntil(LoopLog& log, Condition done) {
  std::unique_lock lock(log.mutex);
  log.changed.wait(lock, [&] { return done(); });
}

TEST(ThreadedWindow, AWindowThatCannotOpenIsNoWindowAndNeverRunsOrCloses) {
  LoopLog log;
  log.canOpen = false;
  EXPECT_EQ(openWith(log), nullptr);
  EXPECT_EQ(log.opened, 1);
  EXPECT_FALSE(log.running);
  EXPECT_EQ(log.closed, 0);
}

TEST(ThreadedWindow, TextAndKeysCrossBetweenTheThreadsAndTheProgramsCloseEndsTheLoop) {
  LoopLog log;
  {
    std::unique_ptr<ThreadedWindow> window = openWith(log);
    ASSERT_NE(window, nullptr);
    window->write("COMMAND:#DIS");
    waitUntil(log, [&] { return log.lastText.starts_with("COMMAND:#DIS "); });
    window->clearScreen();
    window->write("frame");
    waitUntil(log, [&] { return log.lastText.starts_with("frame "); });
    EXPECT_EQ(window->text().row(0).substr(0, 6), "frame ");

    {
      std::lock_guard lock(log.mutex);
      log.typed = {"a", "\x1b[A"};
      log.changed.notify_all();
    }
    std::deque<Key> keys;
    while (keys.size() < 2 && window->awaitKeys()) window->collectKeys(keys);
    EXPECT_EQ(keys, (std::deque<Key>{"a", "\x1b[A"}));
    EXPECT_FALSE(window->closed());
  }
  // The program's close is a wake-up the loop sees, and the window goes.
  EXPECT_TRUE(log.sawStop);
  EXPECT_EQ(log.closed, 1);
  EXPECT_GE(log.wakes, 4);
  EXPECT_EQ(log.wakesAfterTheEnd, 0);
}

TEST(ThreadedWindow, AWindowLostWithoutAskingEndsTheKeyWaitAsTheUsersCloseDoes) {
  LoopLog log;
  std::unique_ptr<ThreadedWindow> window = openWith(log);
  ASSERT_NE(window, nullptr);
  waitUntil(log, [&] { return log.running; });
  {
    std::lock_guard lock(log.mutex);
    log.typed = {"x"};
    log.loseWindow = true;
    log.changed.notify_all();
  }
  std::deque<Key> keys;
  while (window->awaitKeys()) window->collectKeys(keys);
  EXPECT_EQ(keys, (std::deque<Key>{"x", "\x1b"}));
  EXPECT_TRUE(window->closed());
  // Gone for good: text is dropped and nothing is sent to the window any more.
  window->write("after");
  window->clearScreen();
  window.reset();
  EXPECT_FALSE(log.sawStop);
  EXPECT_EQ(log.closed, 1);
  EXPECT_EQ(log.wakesAfterTheEnd, 0);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
/// Tries to open a window with the address space full to a few pages, so
/// that no thread stack fits in it; the exit status tells what came of it.
[[noreturn]] void openWithoutRoomForAThread() {
  LoopLog log;
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{size + 512 * 1024, size + 512 * 1024};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
  _exit(openWith(log) == nullptr && log.opened == 0 ? 0 : 1);
}

TEST(ThreadedWindow, NoThreadToBeHadIsNoWindow) {
  if (testing::underEmulator()) {
    GTEST_SKIP() << "the death test starts this program again, which needs binfmt under qemu-user";
  }
  // A fresh process: a forked one could reuse the stacks of earlier tests' threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(openWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace ggx
