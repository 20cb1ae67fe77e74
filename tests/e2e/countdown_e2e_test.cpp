#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "platform/posix/pseudo_terminal.h"

namespace ggx::testing {
namespace {

// The countdown reads the local time; faketime sets it from outside the program,
// standing still (-f), so that the figures do not depend on how long the start
// takes (seconds under an emulator).
TEST_F(E2eTest, CountdownShowsTheTimeLeftAtTheLocalTime) {
  if (!std::filesystem::exists("/usr/bin/faketime")) GTEST_SKIP() << "faketime is not installed";
  std::vector<std::string> command{"TZ=UTC", "DONT_FAKE_MONOTONIC=1", "/usr/bin/faketime", "-f",
                                   "2009-12-20 10:00:00"};
  for (std::string& word : execPrefix()) command.push_back(std::move(word));
  command.push_back(programPath("ggx").string());
  command.push_back("#CAL");
  const ChildResult result = runChild("/usr/bin/env", command, dir.path(), "", 20);
  ASSERT_TRUE(result.exited) << result.errors;
  if (result.errors.find("ASan runtime does not come first") != std::string::npos) {
    GTEST_SKIP() << "faketime cannot preload its library into a sanitizer build";
  }
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.output, startUpLines() + "COMMAND:#CAL\r\ndays:4\r\ntime:14:00:00\r\n");
  // The start write and one update: four FrameLoad messages to panels 2 and 1.
  const auto bytes = board.drain(0.3);
  ASSERT_GE(bytes.size(), 4u * 98);
  EXPECT_EQ(bytes[0], 0x7E);
  EXPECT_EQ(bytes[1], 0x95);
}

// The countdown never waits. Here the port is a terminal nobody reads, so ggx
// soon blocks writing to it, for as long as the test lets it: the lines it
// printed before must have reached the pipe all the same, and a SIGTERM must
// not lose any of them.
TEST_F(E2eTest, CountdownLinesReachAPipeWhilePrintingAndSurviveSIGTERM) {
  kit::PseudoTerminal unread;
  ASSERT_TRUE(unread.ok()) << unread.error();
  const std::string port = unread.slavePath();
  dir.write("pixbox.dat", port + ":\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");

  ChildOptions options;
  options.program = programPath("ggx").string();
  options.args = {"#CAL600"};
  options.workingDir = dir.path();
  options.timeoutSeconds = 30;
  ChildProcess child(options);
  ASSERT_TRUE(child.waitForOutput("\r\ntime:", 10)) << child.output();
  const std::string seen = child.output();
  child.sendSignal(SIGTERM);
  const ChildResult result = child.finish();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.output.rfind("PIXBOX.DAT FOUND\r\n", 0), 0u) << result.output;
  EXPECT_NE(result.output.find("COM port OK (" + port + ":)\r\n"), std::string::npos);
  EXPECT_NE(result.output.find("COMMAND:#CAL600\r\ndays:"), std::string::npos);
  EXPECT_EQ(result.output.rfind(seen, 0), 0u);
}

}  // namespace
}  // namespace ggx::testing
