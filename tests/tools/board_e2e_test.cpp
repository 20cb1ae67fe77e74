// The virtual board and the driver run as programs, the driver writing to the
// board's pseudo-terminal as to a serial port.
#include <signal.h>

#include <gtest/gtest.h>

#include <sstream>

#include "board/board_model.h"
#include "common/display_png.h"
#include "seq/patterns.h"
#include "seq/sequence_file.h"
#include "support/child_process.h"

namespace ggx::testing {
namespace {

class BoardE2eTest : public ::testing::Test {
 protected:
  // Starts the board and waits until it has printed its port (and so has
  // written pixbox.dat, which comes first).
  std::unique_ptr<ChildProcess> startBoard(std::vector<std::string> args) {
    args.insert(args.begin(), {"--write-config", dir.path().string(), "--no-render"});
    ChildOptions options;
    options.program = programPath("ggx-board").string();
    options.args = args;
    options.timeoutSeconds = 60;
    auto board = std::make_unique<ChildProcess>(options);
    EXPECT_TRUE(board->waitForOutput("/dev/", 10)) << board->output();
    return board;
  }

  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream log(dir.read("board.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir;
};

TEST_F(BoardE2eTest, WritesAPixboxDatThatNamesItsPort) {
  auto board = startBoard({"--panels", "2", "--f-delay", "40", "--h-delay", "30", "--v-delay", "20",
                           "--r-delay", "10"});
  board->sendSignal(SIGTERM);
  const ChildResult result = board->finish();
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string port = result.output.substr(0, result.output.find('\n'));
  EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
  EXPECT_EQ(dir.read("pixbox.dat"), port + ":\r\n2\r\n40\r\n30\r\n20\r\n10\r\n");
}

TEST_F(BoardE2eTest, EndsWhenIdleAndPrintsTheFinalPicture) {
  auto board = startBoard({"--idle-exit", "0.2", "--print-final"});
  const ChildResult result = board->finish();
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("\u2514\u2500"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("board: 0 messages"), std::string::npos) << result.output;
}

// Rolling the scroll pattern left ends with the same picture as playing it
// whole: the driver's roll payloads and the board's rolls agree.
TEST_F(BoardE2eTest, WholeFramesAndARollLeftEndWithTheSamePicture) {
  const auto frames = *seq::makePattern("scroll", 48);
  dir.write("scroll.seq", seq::sequenceFileText(frames, 50));
  const std::string snapshot = (dir.path() / "step-%03d.png").string();
  auto board =
      startBoard({"--f-delay", "0", "--h-delay", "0", "--exit-after", "384", "--log",
                  (dir.path() / "board.log").string(), "--snapshot", snapshot, "--scale", "1"});

  const ChildResult ggx = runChild(programPath("ggx").string(),
                                   {"scroll.seq", "#FRM", "scroll.seq", "#RL"}, dir.path(), "", 60);
  ASSERT_TRUE(ggx.exited) << ggx.output << ggx.errors;
  EXPECT_EQ(ggx.exitStatus, 0);
  const ChildResult result = board->finish();
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_EQ(result.exitStatus, 0);

  const std::vector<std::string> log = logLines();
  ASSERT_EQ(log.size(), 384u);
  EXPECT_NE(log[0].find(" FrameLoad 3 96"), std::string::npos) << log[0];
  EXPECT_NE(log[3].find(" FrameLoad 2 96"), std::string::npos) << log[3];
  EXPECT_NE(log[192].find(" RollLeft 1 2"), std::string::npos) << log[192];

  if (!tools::pngSupported()) GTEST_SKIP() << "built without libpng";
  std::string error;
  const auto whole = tools::readDisplayPng((dir.path() / "step-048.png").string(), error);
  const auto rolled = tools::readDisplayPng((dir.path() / "step-096.png").string(), error);
  ASSERT_TRUE(whole && rolled) << error;
  EXPECT_EQ(*whole, frames.back());
  EXPECT_EQ(*rolled, frames.back());
}

}  // namespace
}  // namespace ggx::testing
