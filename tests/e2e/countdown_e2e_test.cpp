#include <cstdlib>
#include <filesystem>

#include "e2e/e2e_fixture.h"

namespace ggx::testing {
namespace {

// The countdown reads the local time; faketime sets it from outside the program.
TEST_F(E2eTest, CountdownShowsTheTimeLeftAtTheLocalTime) {
  if (!std::filesystem::exists("/usr/bin/faketime")) GTEST_SKIP() << "faketime is not installed";
  const ChildResult result = runChild("/usr/bin/env",
                                      {"TZ=UTC", "DONT_FAKE_MONOTONIC=1", "/usr/bin/faketime",
                                       "2009-12-20 10:00:00", programPath("ggx").string(), "#CAL"},
                                      dir.path(), "", 20);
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

}  // namespace
}  // namespace ggx::testing
