// The virtual board and the driver run as programs, the driver writing to the
// board's pseudo-terminal as to a serial port.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "board/board_model.h"
#include "imports/display_png.h"
#include "imports/patterns.h"
#include "imports/sequence_file.h"
#include "platform/posix/monotonic_seconds.h"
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

TEST_F(BoardE2eTest, WritesAPixboxDatThatNamesItsPortAndRemovesItAtTheEnd) {
  auto board = startBoard({"--panels", "2", "--f-delay", "40", "--h-delay", "30", "--v-delay", "20",
                           "--r-delay", "10"});
  const std::string written = dir.read("pixbox.dat");
  board->sendSignal(SIGTERM);
  const ChildResult result = board->finish();
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string port = result.output.substr(0, result.output.find('\n'));
  EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
  EXPECT_EQ(written, port + ":\r\n2\r\n40\r\n30\r\n20\r\n10\r\n");
  // The terminal it names is gone, so the file goes too.
  EXPECT_FALSE(dir.exists("pixbox.dat"));
}

// Without --f-delay the board writes the least F_delay the line keeps for
// the panel count, rounded up to 10 ms.
TEST_F(BoardE2eTest, TheDefaultFDelayIsOneTheLineCanKeep) {
  for (const auto& [panels, delay] : {std::pair{"4", "70"}, std::pair{"2", "40"}}) {
    auto board = startBoard({"--panels", panels});
    const std::string written = dir.read("pixbox.dat");
    board->sendSignal(SIGTERM);
    board->finish();
    EXPECT_NE(written.find(std::string(":\r\n") + panels + "\r\n" + delay + "\r\n50\r\n"),
              std::string::npos)
        << written;
  }
}

TEST_F(BoardE2eTest, AnExistingPixboxDatIsReplacedOnlyWhenForcedAndComesBack) {
  const std::string own = "COM3:\r\n4\r\n70\r\n50\r\n100\r\n0\r\n";
  dir.write("pixbox.dat", own);
  const ChildResult refused =
      runChild(programPath("ggx-board").string(),
               {"--write-config", dir.path().string(), "--no-render", "--idle-exit", "5"},
               dir.path(), "", 30);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.errors.find("pixbox.dat is there already"), std::string::npos)
      << refused.errors;
  EXPECT_EQ(dir.read("pixbox.dat"), own);

  auto board = startBoard({"--force"});
  EXPECT_EQ(dir.read("pixbox.dat.bak"), own);
  EXPECT_EQ(dir.read("pixbox.dat").rfind("/dev/", 0), 0u);
  board->sendSignal(SIGTERM);
  EXPECT_EQ(board->finish().exitStatus, 0);
  EXPECT_EQ(dir.read("pixbox.dat"), own);
  EXPECT_FALSE(dir.exists("pixbox.dat.bak"));
}

// Ctrl-\\, an abort, a fault, or a stray USR1, ALRM or XCPU ended the board
// with its file still naming the terminal that had gone, and the next ggx wrote
// into whatever terminal got that number.
TEST_F(BoardE2eTest, EverySignalThatEndsTheBoardPutsThePixboxDatBack) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // the faults need leave no core file
  const std::string own = "COM3:\r\n4\r\n70\r\n50\r\n100\r\n0\r\n";
  std::vector<int> signals = {SIGQUIT, SIGABRT, SIGUSR1, SIGALRM, SIGXCPU, SIGUSR2};
#if !defined(__SANITIZE_ADDRESS__)
  signals.push_back(SIGSEGV);  // (a sanitizer keeps a fault for its own report)
#endif
  for (const int signalNumber : signals) {
    for (const bool force : {false, true}) {
      if (force) dir.write("pixbox.dat", own);
      auto board =
          startBoard(force ? std::vector<std::string>{"--force"} : std::vector<std::string>{});
      EXPECT_EQ(dir.read("pixbox.dat").rfind("/dev/", 0), 0u);
      board->sendSignal(signalNumber);
      const ChildResult result = board->finish();
      EXPECT_EQ(result.signal, signalNumber);
      if (force) {
        EXPECT_EQ(dir.read("pixbox.dat"), own) << "signal " << signalNumber;
        EXPECT_FALSE(dir.exists("pixbox.dat.bak")) << "signal " << signalNumber;
        std::filesystem::remove(dir.path() / "pixbox.dat");
      } else {
        EXPECT_FALSE(dir.exists("pixbox.dat")) << "signal " << signalNumber;
      }
    }
  }
}

// The guides' "mkdir -p /tmp/..." may reuse a folder another user owns: a link
// planted under the part file's name is never followed.
TEST_F(BoardE2eTest, ALinkPlantedAtThePartFileIsNotFollowed) {
  dir.write("victim", "precious\n");
  std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "pixbox.dat.part");
  const ChildResult refused =
      runChild(programPath("ggx-board").string(),
               {"--write-config", dir.path().string(), "--no-render", "--idle-exit", "5"},
               dir.path(), "", 30);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.errors, "ggx-board: cannot write " + dir.path().string() +
                                "/pixbox.dat.part: File exists (remove it, or use a folder of "
                                "your own)\n");
  EXPECT_EQ(dir.read("victim"), "precious\n");
  EXPECT_FALSE(dir.exists("pixbox.dat"));
}

// A FIFO nobody reads would hold the board at its start for ever; a log that
// cannot be written is an error, not a silent loss.
TEST_F(BoardE2eTest, ALogOrSnapshotThatCannotTakeTheirBytesIsRefused) {
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  std::vector<Case> cases = {
      {{"--log", fifo}, "ggx-board: cannot write " + fifo + ": no program reads that FIFO\n"},
  };
  if (pngSupported()) {
    cases.push_back({{"--snapshot", fifo},
                     "ggx-board: --snapshot: cannot write " + fifo +
                         ": not a regular file (a PNG is written to a file)\n"});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-render", "--idle-exit", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult result =
        runChild(programPath("ggx-board").string(), args, dir.path(), "", 30);
    EXPECT_EQ(result.exitStatus, 1) << c.args.front();
    EXPECT_EQ(result.errors, c.error);
    EXPECT_EQ(result.output, "");
  }

  if (!std::filesystem::exists("/dev/full")) return;
  auto board = startBoard({"--log", "/dev/full", "--exit-after", "1"});
  const ChildResult ggx = runChild(programPath("ggx").string(), {"#CLS"}, dir.path(), "", 30);
  EXPECT_EQ(ggx.exitStatus, 0) << ggx.output << ggx.errors;
  const ChildResult result = board->finish();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "ggx-board: cannot write /dev/full: No space left on device\n");
}

TEST_F(BoardE2eTest, ABadOptionGetsOneLineNamingIt) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--panels", "5"}, "ggx-board: --panels wants a panel count from 1 to 4, not \"5\"\n"},
      // The next option is not taken for the folder.
      {{"--write-config", "--no-render"}, "ggx-board: --write-config needs a value: a folder\n"},
      {{"--baud"}, "ggx-board: --baud needs a value: a baud rate from 0 (no limit) to 4000000\n"},
      {{"--colour"}, "ggx-board: unknown option --colour (ggx-board --help lists the options)\n"},
  };
  for (const Case& c : cases) {
    const ChildResult result =
        runChild(programPath("ggx-board").string(), c.args, dir.path(), "", 30);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors, c.error);
    EXPECT_EQ(result.output, "");
  }
  EXPECT_FALSE(dir.exists("pixbox.dat"));
}

TEST_F(BoardE2eTest, SnapshotsThatCannotBeWrittenFailTheBoard) {
  if (!pngSupported()) GTEST_SKIP() << "built without libpng";
  const ChildResult refused =
      runChild(programPath("ggx-board").string(),
               {"--no-render", "--snapshot", (dir.path() / "missing" / "end.png").string()},
               dir.path(), "", 30);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.errors.find("cannot write"), std::string::npos) << refused.errors;
  EXPECT_EQ(refused.output, "");  // refused before the board started

  // A numbered name taken by a FIFO is refused as the first one would be,
  // and the snapshots before and after it are written.
  dir.write("three.seq", seq::sequenceFileText(std::vector<DisplayFrame>(3), 0));
  const std::string fifo = (dir.path() / "shot-2.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    auto numbered =
        startBoard({"--snapshot", (dir.path() / "shot-%d.png").string(), "--exit-after", "12"});
    const ChildResult ggx =
        runChild(programPath("ggx").string(), {"three.seq", "#FRM"}, dir.path(), "", 60);
    ASSERT_EQ(ggx.exitStatus, 0) << ggx.output << ggx.errors;
    const ChildResult result = numbered->finish();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "ggx-board: cannot write " + fifo +
                                 ": not a regular file (a PNG is written to a file)\n");
    EXPECT_TRUE(dir.exists("shot-1.png"));
    EXPECT_TRUE(dir.exists("shot-3.png"));
  }

  // The folder goes away while the board runs: the write at the end fails.
  std::filesystem::create_directory(dir.path() / "shots");
  auto board = startBoard({"--snapshot", (dir.path() / "shots" / "end.png").string()});
  std::filesystem::remove_all(dir.path() / "shots");
  board->sendSignal(SIGTERM);
  const ChildResult result = board->finish();
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
}

// The messages of one whole frame leave the driver in one write. On the
// 57600 baud line each 98-byte FrameLoad is complete 98 byte times after the
// one before; without a limit they arrive together. Only the line's own
// arithmetic is checked, never how well the machine kept time.
TEST_F(BoardE2eTest, TheLogGivesTheTimeEachMessageWasCompleteOnTheLine) {
  dir.write("blank.seq", seq::sequenceFileText(std::vector<DisplayFrame>(2), 50));
  for (const char* baud : {"57600", "0"}) {
    auto board = startBoard({"--baud", baud, "--panels", "4", "--f-delay", "0", "--exit-after", "8",
                             "--log", (dir.path() / "board.log").string()});
    const ChildResult ggx =
        runChild(programPath("ggx").string(), {"blank.seq", "#FRM"}, dir.path(), "", 60);
    ASSERT_EQ(ggx.exitStatus, 0) << ggx.output << ggx.errors;
    ASSERT_EQ(board->finish().exitStatus, 0);
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 8u);
    std::vector<double> times;
    for (const std::string& line : log) times.push_back(std::stod(line));
    for (int message = 1; message < 4; ++message) {
      const double gap =
          times[static_cast<std::size_t>(message)] - times[static_cast<std::size_t>(message - 1)];
      if (std::string(baud) == "0") {
        EXPECT_EQ(gap, 0.0) << log[static_cast<std::size_t>(message)];
      } else {
        EXPECT_NEAR(gap, 98 * 10 / 57600.0, 2e-6) << log[static_cast<std::size_t>(message)];
      }
    }
    if (std::string(baud) != "0") {
      // The next frame cannot begin before the line has carried this one.
      EXPECT_GE(times[4] - times[3], 98 * 10 / 57600.0 - 2e-6);
    }
  }
}

// On the line at its real speed the countdown's updates used to queue up in
// the port for seconds, all stamped with the second they were made in. Each
// update's clock, taken as the UTC time of day it stands for, must now be
// within a second of the board's clock when the update arrived, read through
// the offset between the system clock and the monotonic one the board logs.
TEST_F(BoardE2eTest, CountdownUpdatesCarryTheTimeAtWhichTheyArrive) {
  auto board = startBoard(
      {"--baud", "57600", "--idle-exit", "1", "--log", (dir.path() / "board.log").string()});
  std::vector<std::string> command = {"TZ=UTC"};
  for (const std::string& part : execPrefix()) command.push_back(part);
  command.insert(command.end(), {programPath("ggx").string(), "#CAL3"});
  const ChildResult ggx = runChild("/usr/bin/env", command, dir.path(), "", 30);
  ASSERT_EQ(ggx.exitStatus, 0) << ggx.output << ggx.errors;
  ASSERT_EQ(board->finish().exitStatus, 0);

  const auto wallNow = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const double wallMinusMonotonic = wallNow() - kit::monotonicSeconds();

  // Each update prints "days:" and "time:"; its first message (panel 2, the
  // minutes and seconds) follows the two start messages in the log.
  std::vector<std::pair<std::string, std::string>> updates;
  std::istringstream output(ggx.output);
  std::string days;
  for (std::string line; std::getline(output, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("days:")) days = line.substr(5);
    if (line.starts_with("time:")) updates.emplace_back(days, line.substr(5));
  }
  const std::vector<std::string> log = logLines();
  ASSERT_GE(updates.size(), 30u) << ggx.output;
  ASSERT_EQ(log.size(), 2 + 2 * updates.size());

  for (std::size_t i = 0; i < updates.size(); ++i) {
    const auto& [dayText, clockText] = updates[i];
    const int clock = std::stoi(clockText.substr(0, 2)) * 3600 +
                      std::stoi(clockText.substr(3, 2)) * 60 + std::stoi(clockText.substr(6, 2));
    // On Christmas Day the clock runs up from midnight, on every other day
    // down to the next midnight.
    const int shown = dayText == "000" ? clock : (86400 - clock) % 86400;
    const double arrival = std::fmod(std::stod(log[2 + 2 * i]) + wallMinusMonotonic, 86400.0);
    double late = arrival - shown;
    if (late > 43200) late -= 86400;  // across midnight
    if (late < -43200) late += 86400;
    // The time is read to the whole second just before its update leaves:
    // the board has it under a second later, plus the update's 34 ms on the
    // line and a little for the scheduler of a busy machine. Stale updates
    // were seconds late.
    EXPECT_GE(late, -0.01) << i << " " << clockText << " " << log[2 + 2 * i];
    EXPECT_LT(late, 1.1) << i << " " << clockText << " " << log[2 + 2 * i];
  }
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

  if (!pngSupported()) GTEST_SKIP() << "built without libpng";
  std::string error;
  const auto whole = tools::readDisplayPng((dir.path() / "step-048.png").string(), error);
  const auto rolled = tools::readDisplayPng((dir.path() / "step-096.png").string(), error);
  ASSERT_TRUE(whole && rolled) << error;
  EXPECT_EQ(*whole, frames.back());
  EXPECT_EQ(*rolled, frames.back());
}

}  // namespace
}  // namespace ggx::testing
