// The end-to-end harness itself: if it lies, every test built on it does.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/monotonic_seconds.h"
#include "support/child_process.h"
#include "support/pty_pair.h"

namespace ggx::testing {
namespace {

TEST(Harness, RunsAProgramWithInputAndCapturesOutputExactly) {
  const std::string bytes("line\r\nNUL\0\xff end", 15);
  const ChildResult result = runChild("/bin/cat", {}, {}, bytes);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.output, bytes);
}

TEST(Harness, ReportsExitStatusSignalsErrorsAndMissingPrograms) {
  const ChildResult status = runChild("/bin/sh", {"-c", "echo oops >&2; exit 3"}, {}, "");
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.exitStatus, 3);
  EXPECT_EQ(status.errors, "oops\n");

  const ChildResult killed = runChild("/bin/sh", {"-c", "kill -TERM $$"}, {}, "");
  EXPECT_FALSE(killed.exited);
  EXPECT_EQ(killed.signal, SIGTERM);

  const ChildResult missing = runChild("/nonexistent/ggx", {}, {}, "");
  EXPECT_EQ(missing.exitStatus, 127);
}

TEST(Harness, KillsAChildThatOutlivesItsTime) {
  const double start = kit::monotonicSeconds();
  const ChildResult result = runChild("/bin/sleep", {"30"}, {}, "", 0.3);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_LT(kit::monotonicSeconds() - start, 10);
}

TEST(Harness, InputTheChildNeverReadsDoesNotHurt) {
  const ChildResult result = runChild("/bin/true", {}, {}, std::string(1 << 20, 'x'));
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Harness, RunsInTheGivenFolderWhichGoesAwayAfterwards) {
  std::filesystem::path kept;
  {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    kept = dir.path();
    dir.write("pixbox.dat", "COM1:\r\n");
    const ChildResult result = runChild("/bin/cat", {"pixbox.dat"}, dir.path(), "");
    EXPECT_EQ(result.output, "COM1:\r\n");
    EXPECT_EQ(dir.read("pixbox.dat"), "COM1:\r\n");
    EXPECT_TRUE(dir.exists("pixbox.dat"));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(Harness, ATerminalOnStandardInput) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ChildOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "test -t 0 && test ! -t 1 && head -c 3"};
  options.stdinBytes = "abc";
  options.terminal = &pty;
  const ChildResult result = runChild(options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "abc");
}

TEST(Harness, PtyPairCollectsWhatTheSlaveWrites) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_EQ(pty.slavePath().rfind("/dev/pts/", 0), 0u);
  const std::string text = "\x7e\x01\r\n";
  ASSERT_EQ(::write(pty.slaveFd(), text.data(), text.size()), 4);
  EXPECT_TRUE(pty.waitForText(text, 5));
  EXPECT_EQ(pty.drain(0.05).size(), 4u);
  pty.clearReceived();
  EXPECT_TRUE(pty.received().empty());
}

TEST(Harness, ProgramsAreFoundInTheBuildFolder) {
  EXPECT_TRUE(std::filesystem::exists(programPath("ggx_platform_tests")))
      << programPath("ggx_platform_tests");
}

}  // namespace
}  // namespace ggx::testing
