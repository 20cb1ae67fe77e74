// ggx-live as a program between a sender on loopback and the virtual board
// on a pseudo-terminal: the board's picture must be the one that was sent,
// for every protocol and every option that changes the order of pixels.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "board/board_model.h"
#include "board/panel_stream_parser.h"
#include "link/protocol.h"
#include "live/frame_sender.h"
#include "live/e131_packet.h"
#include "live/packet_builders.h"
#include "mapping/mapping_options.h"
#include "mapping/matrix_mapping.h"
#include "platform/posix/pseudo_terminal.h"
#include "support/child_process.h"
#include "support/loopback_sender.h"
#include "support/npm_packages.h"
#include "support/page_clients.h"
#include "support/pty_pair.h"

namespace ggx::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// A picture with something in every panel and no symmetry a wrong order could keep.
DisplayFrame testPicture() {
  DisplayFrame frame;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      if ((x * 7 + y * 3) % 11 < 3 || x == y || (y == 0 && x < 5)) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

/// The channels a sequencer sends for `picture` under `mapping`: channel 1 is element 0.
Bytes channelsFor(const DisplayFrame& picture, const MatrixMapping& mapping) {
  Bytes channels(static_cast<std::size_t>(lastMappedChannel(mapping)), 0);
  for (int y = 0; y < mapping.height; ++y) {
    for (int x = 0; x < mapping.width; ++x) {
      const auto location = locatePixel(y, x);
      if (!testPixel(picture.panel(location->panel), location->row, location->column)) continue;
      const auto first = static_cast<std::size_t>(channelIndex(mapping, y, x));
      // RGB nodes light with one channel over the threshold; the others stay low.
      channels[first + static_cast<std::size_t>(mapping.channelsPerPixel) - 1] = 200;
    }
  }
  return channels;
}

/// The channels split into universes of `size`, keyed by universe number.
std::map<int, Bytes> universesOf(const Bytes& channels, int firstUniverse, int size) {
  std::map<int, Bytes> universes;
  for (std::size_t start = 0; start < channels.size(); start += static_cast<std::size_t>(size)) {
    const std::size_t end = std::min(channels.size(), start + static_cast<std::size_t>(size));
    universes[firstUniverse + static_cast<int>(start / static_cast<std::size_t>(size))] =
        Bytes(channels.begin() + static_cast<std::ptrdiff_t>(start),
              channels.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return universes;
}

std::string renderedPicture(const DisplayFrame& picture) {
  board::BoardState state;
  state.pictures = picture;
  std::string text;
  for (const auto& line : board::renderDisplay(state)) text += line + "\n";
  return text;
}

class LiveE2eTest : public ::testing::Test {
 protected:
  /// The sequencer's side: datagrams to ggx-live on loopback.
  void sendUdp(std::uint16_t port, const Bytes& datagram) const { sequencer.send(port, datagram); }

  void SetUp() override { startBoard(dir.path()); }

  /// Starts a virtual board that writes its pixbox.dat into `configDir` and
  /// logs to the test folder's board.log.
  void startBoard(const std::filesystem::path& configDir) {
    ChildOptions options;
    options.program = programPath("ggx-board").string();
    options.args = {"--write-config",
                    configDir.string(),
                    "--no-render",
                    "--baud",
                    "0",
                    "--print-final",
                    "--log",
                    (dir.path() / "board.log").string()};
    options.timeoutSeconds = 60;
    board = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(board->waitForOutput("/dev/", 10)) << board->output();
  }

  /// Starts ggx-live in the board's folder with the mapping options given.
  void startLive(std::vector<std::string> args) {
    // Every address only inside a namespace of the test's own, where loopback is all there is.
    if (!listenEverywhere) args.insert(args.end(), {"--listen", "127.0.0.1"});
    args.insert(args.end(), {"--e131-port", std::to_string(e131Port), "--artnet-port",
                             std::to_string(artNetPort), "--ddp-port", std::to_string(ddpPort)});
    ChildOptions options;
    options.program = programPath("ggx-live").string();
    options.args = args;
    options.workingDir = dir.path();
    options.timeoutSeconds = 60;
    live = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(live->waitForOutput("mapping:", 10)) << live->output();
  }

  /// Stops ggx-live (SIGSTOP) and waits until it stands still.
  void holdLiveStill() {
    live->sendSignal(SIGSTOP);
    const auto stopped = [this] {
      std::ifstream stat("/proc/" + std::to_string(live->pid()) + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      return state == "T";
    };
    while (!stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  /// Waits until the board has taken at least `messages` messages and then
  /// nothing more for a while: a picture that waited for the line has gone out.
  bool boardSettles(std::size_t messages) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t seen = 0;
    auto lastChange = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream log(dir.path() / "board.log");
      std::size_t lines = 0;
      for (std::string line; std::getline(log, line);) ++lines;
      const auto now = std::chrono::steady_clock::now();
      if (lines != seen) {
        seen = lines;
        lastChange = now;
      } else if (lines >= messages && now - lastChange > std::chrono::milliseconds(400)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  /// Stops ggx-live (status 0) and the board; returns the board's final picture text.
  std::string stopAndReadBoard() {
    live->sendSignal(SIGTERM);
    const ChildResult liveResult = live->finish();
    EXPECT_TRUE(liveResult.exited);
    EXPECT_EQ(liveResult.exitStatus, 0) << liveResult.output << liveResult.errors;
    EXPECT_NE(liveResult.output.find("stopped:"), std::string::npos) << liveResult.output;
    liveOutput = liveResult.output;
    board->sendSignal(SIGTERM);
    return board->finish().output;
  }

  /// Expects the board to show `picture` after the first whole frame (four FrameLoads).
  void expectBoardShows(const DisplayFrame& picture) {
    EXPECT_TRUE(boardSettles(4)) << live->output();
    const std::string shown = stopAndReadBoard();
    EXPECT_NE(shown.find(renderedPicture(picture)), std::string::npos)
        << "board shows:\n"
        << shown << "expected:\n"
        << renderedPicture(picture) << liveOutput;
  }

  TempDir dir;
  kit::LoopbackSender sequencer;
  std::unique_ptr<ChildProcess> board;
  std::unique_ptr<ChildProcess> live;
  std::string liveOutput;
  bool listenEverywhere = false;
  std::uint16_t e131Port = kit::freeLoopbackPort(SOCK_DGRAM);
  std::uint16_t artNetPort = kit::freeLoopbackPort(SOCK_DGRAM);
  std::uint16_t ddpPort = kit::freeLoopbackPort(SOCK_DGRAM);
};

TEST_F(LiveE2eTest, E131RgbUniversesShowThePicture) {
  startLive({"--channels-per-pixel", "3", "--universe", "3"});
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  const auto picture = testPicture();
  std::uint8_t sequence = 0;
  for (const auto& [universe, slots] : universesOf(channelsFor(picture, mapping), 3, 510)) {
    live::E131Fields fields;
    fields.universe = static_cast<std::uint16_t>(universe);
    fields.sequence = sequence++;
    sendUdp(e131Port, live::buildE131(fields, slots));
  }
  expectBoardShows(picture);
}

TEST_F(LiveE2eTest, ArtNetSingleColourUniversesShowThePicture) {
  startLive({"--universe", "0", "--threshold", "100"});
  const auto picture = testPicture();
  for (const auto& [universe, slots] : universesOf(channelsFor(picture, {}), 0, 512)) {
    sendUdp(artNetPort, live::buildArtDmx(static_cast<std::uint16_t>(universe), slots));
  }
  expectBoardShows(picture);
}

TEST_F(LiveE2eTest, ArtPollIsAnsweredWithAReplyListingTheUniverses) {
  startLive({"--universe", "16"});
  const kit::LoopbackSender sender;
  sender.send(artNetPort, live::buildArtPoll());
  const Bytes reply = sender.awaitReply(5000);
  ASSERT_EQ(reply.size(), 239u);
  EXPECT_EQ(reply[9], 0x21);  // ArtPollReply
  EXPECT_EQ(reply[173], 4);   // universes 16-19: one reply of four
  EXPECT_EQ(reply[19], 1);    // sub-net 1
  EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 14), (Bytes{127, 0, 0, 1}));
  stopAndReadBoard();
}

TEST_F(LiveE2eTest, DdpPushedFrameInSeveralPacketsShowsThePicture) {
  startLive({});
  const auto picture = testPicture();
  const Bytes channels = channelsFor(picture, {});
  const std::size_t half = channels.size() / 2;
  // The first half with the 14-byte header, the second with the 10-byte one and the push flag.
  sendUdp(ddpPort,
          live::buildDdp(0, Bytes(channels.begin(), channels.begin() + half), false, true));
  sendUdp(ddpPort, live::buildDdp(static_cast<std::uint32_t>(half),
                                  Bytes(channels.begin() + half, channels.end()), true));
  expectBoardShows(picture);
}

TEST_F(LiveE2eTest, MalformedPacketsLightNothingAndAreCounted) {
  startLive({});
  Bytes lit(3072, 255);
  Bytes bad = live::buildDdp(0, lit, true);
  bad[0] = 0x81;  // version 2
  sendUdp(ddpPort, bad);
  sendUdp(e131Port, Bytes(40, 0));
  sendUdp(artNetPort, live::buildArtDmx(9, Bytes(512, 255)));  // a universe it does not map
  // A good frame after them: the only one the board sees.
  const auto picture = testPicture();
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(picture, {}), true));
  expectBoardShows(picture);
  EXPECT_NE(liveOutput.find("packets ignored: 3, 1 short, 1 malformed, 1 unmapped"),
            std::string::npos)
      << liveOutput;
}

TEST_F(LiveE2eTest, HostileTrafficLeavesThePictureAndTheLogWhole) {
  startLive({});
  // Stream-terminated packets for universes it does not map, each from a new source id.
  for (int i = 0; i < 2000; ++i) {
    live::E131Fields fields;
    fields.cid[0] = static_cast<std::uint8_t>(i);
    fields.cid[1] = static_cast<std::uint8_t>(i >> 8);
    fields.universe = static_cast<std::uint16_t>(100 + i);
    fields.options = 0x40;
    sendUdp(e131Port, live::buildE131(fields, {}));
  }
  // Loopback drops what its buffer cannot hold; let what it kept be read first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A source whose name would forge a log line and clear the operator's terminal.
  const auto picture = testPicture();
  std::uint8_t sequence = 0;
  for (const auto& [universe, slots] : universesOf(channelsFor(picture, {}), 1, 512)) {
    live::E131Fields fields;
    fields.sourceName = "desk\nstopped: forged\x1b[2J";
    fields.universe = static_cast<std::uint16_t>(universe);
    fields.sequence = sequence++;
    sendUdp(e131Port, live::buildE131(fields, slots));
  }
  expectBoardShows(picture);
  EXPECT_EQ(liveOutput.find("\nstopped: forged"), std::string::npos) << liveOutput;
  EXPECT_EQ(liveOutput.find('\x1b'), std::string::npos) << liveOutput;
  EXPECT_NE(liveOutput.find("E1.31 source \"desk\\x0Astopped: forged\\x1B[2J\" appeared"),
            std::string::npos)
      << liveOutput;
  // Loopback may lose some of a burst; what arrived is counted, and nothing else.
  EXPECT_NE(liveOutput.find("unmapped; stream-terminated "), std::string::npos) << liveOutput;
}

TEST_F(LiveE2eTest, BlankAfterDarkensThePanelsWhenTheStreamStops) {
  startLive({"--blank-after", "0.3"});
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(testPicture(), {}), true));
  // The picture (four panels), then after 0.3 s without data the dark panels (four more).
  EXPECT_TRUE(boardSettles(8)) << live->output();
  EXPECT_NE(stopAndReadBoard().find(renderedPicture(DisplayFrame{})), std::string::npos);
  EXPECT_NE(liveOutput.find("no data for 0.3 s: panels dark"), std::string::npos) << liveOutput;
}

TEST_F(LiveE2eTest, CtrlCEndsItWithStatusZero) {
  startLive({});
  live->sendSignal(SIGINT);
  const ChildResult result = live->finish();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_NE(result.output.find("stopped: 0 frames in"), std::string::npos) << result.output;
  board->sendSignal(SIGTERM);
  board->finish();
}

TEST_F(LiveE2eTest, APortInUseAndAnAddressInUseEndItWithTheReason) {
  startLive({});
  // A second ggx-live on the same board: the port is locked by the first.
  ChildOptions options;
  options.program = programPath("ggx-live").string();
  options.workingDir = dir.path();
  options.args = {"--listen",      "127.0.0.1",
                  "--e131-port",   std::to_string(kit::freeLoopbackPort(SOCK_DGRAM)),
                  "--artnet-port", std::to_string(kit::freeLoopbackPort(SOCK_DGRAM)),
                  "--ddp-port",    std::to_string(kit::freeLoopbackPort(SOCK_DGRAM))};
  ChildResult second = ChildProcess(options).finish();
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_NE(second.errors.find("cannot open the port"), std::string::npos) << second.errors;
  EXPECT_NE(second.errors.find("in use by another program"), std::string::npos) << second.errors;
  stopAndReadBoard();

  // With the port free again, an address and port another program holds.
  options.args = {"--listen", "127.0.0.1", "--ddp-port", std::to_string(ddpPort)};
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(ddpPort);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SetUp();  // a fresh board for the port
  options.args.insert(options.args.end(), {"--protocols", "ddp"});
  second = ChildProcess(options).finish();
  close(holder);
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_NE(second.errors.find("cannot listen for DDP on 127.0.0.1:" + std::to_string(ddpPort) +
                               ": Address already in use"),
            std::string::npos)
      << second.errors;
}

/// The device a board's pixbox.dat names: its first line, without the colon.
std::string boardDevice(const std::filesystem::path& configDir) {
  std::ifstream file(configDir / "pixbox.dat");
  std::string line;
  std::getline(file, line);
  return line.substr(0, line.find(':'));
}

TEST_F(LiveE2eTest, APortThatGoesAwayIsReopenedAndGetsTheNewestPictureInFull) {
  // The port is a link, re-pointed to a new board.
  const auto link = dir.path() / "adapter";
  std::filesystem::create_symlink(boardDevice(dir.path()), link);
  const std::string settings = dir.read("pixbox.dat");
  dir.write("show.dat", link.string() + ":" + settings.substr(settings.find('\n')));
  startLive({"--config", "show.dat"});
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(testPicture(), {}), true));
  ASSERT_TRUE(boardSettles(4)) << live->output();

  board->sendSignal(SIGTERM);
  board->finish();
  // Said while nothing changes, with nothing written: the board hung up.
  ASSERT_TRUE(live->waitForOutput("port \"" + link.string() + ":\" lost (", 10)) << live->output();
  DisplayFrame newest;
  lightDisplayPixel(newest, 5, 50);
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(newest, {}), true));

  const TempDir second;
  std::filesystem::remove(dir.path() / "board.log");
  startBoard(second.path());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(boardDevice(second.path()), link);
  // A pseudo-terminal's name being there again is not enough: the number may
  // be anyone's now. Only the settings file written anew, as a new board's
  // --write-config writes it, lets it be opened.
  ASSERT_TRUE(live->waitForOutput("only once show.dat names it anew", 10)) << live->output();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(live->output().find("open again"), std::string::npos) << live->output();
  dir.write("show.dat.part", dir.read("show.dat"));
  std::filesystem::rename(dir.path() / "show.dat.part", dir.path() / "show.dat");
  ASSERT_TRUE(live->waitForOutput("port \"" + link.string() + ":\" open again", 10))
      << live->output();
  // All four panels again, although only two changed since the last picture sent.
  expectBoardShows(newest);
  EXPECT_NE(liveOutput.find("stopped: 2 frames in, 2 sent"), std::string::npos) << liveOutput;
}

/// A board that has stopped reading: a pseudo-terminal whose master nobody
/// reads, its buffer filled to the brim before ggx-live opens it (in place
/// of the virtual board).
class UnreadBoardE2eTest : public LiveE2eTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(unread.ok()) << unread.error();
    const int slave = unread.slave();
    ASSERT_EQ(fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK), 0);
    // The terminal moves what it holds on to the master's side in the
    // background: full is when a while later it still takes nothing.
    const Bytes filler(4096, 0);
    for (bool tookSome = true; tookSome;) {
      tookSome = false;
      while (::write(slave, filler.data(), filler.size()) > 0) tookSome = true;
      ASSERT_EQ(errno, EAGAIN);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    dir.write("unread.dat", unread.slavePath() + ":\n4\n");
    startLive({"--config", "unread.dat"});
    sendUdp(ddpPort, live::buildDdp(0, channelsFor(testPicture(), {}), true));
    ASSERT_TRUE(live->waitForOutput("stalled: it has taken nothing for 2 s", 20)) << live->output();
  }

  /// Reads the master until what arrived ends with `tail`; true when it did.
  bool boardReadsUntil(const Bytes& tail) {
    const int master = unread.master();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Bytes arrived;
    while (std::chrono::steady_clock::now() < deadline) {
      std::uint8_t buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        arrived.insert(arrived.end(), buffer, buffer + got);
        if (arrived.size() >= tail.size() &&
            std::equal(tail.begin(), tail.end(), arrived.end() - static_cast<long>(tail.size()))) {
          return true;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return false;
  }

  kit::PseudoTerminal unread;
};

TEST_F(UnreadBoardE2eTest, ItKeepsReceivingAndEndsAtOnceOnAStopSignal) {
  DisplayFrame newer;
  lightDisplayPixel(newer, 5, 50);
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(newer, {}), true));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopped = std::chrono::steady_clock::now();
  live->sendSignal(SIGTERM);
  const ChildResult result = live->finish();
  // A write that waited for the board would hold it until the test's own time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
  EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_NE(result.output.find("stopped: 2 frames in, 0 sent"), std::string::npos)
      << result.output;
}

TEST_F(UnreadBoardE2eTest, ABoardThatReadsAgainGetsTheNewestPictureInFull) {
  DisplayFrame newest;
  lightDisplayPixel(newest, 5, 50);
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(newest, {}), true));
  EXPECT_TRUE(boardReadsUntil(live::changedPanelMessages(newest, nullptr, 4))) << live->output();
  EXPECT_TRUE(live->waitForOutput("takes bytes again", 10)) << live->output();
  live->sendSignal(SIGTERM);
  const ChildResult result = live->finish();
  EXPECT_NE(result.output.find("stopped: 2 frames in, 1 sent, 1 dropped"), std::string::npos)
      << result.output;
}

TEST_F(LiveE2eTest, PortMessagesNameGgxLiveAndTheSettingsFileUsed) {
  dir.write("show.dat", "\n4\n");
  ChildOptions options;
  options.program = programPath("ggx-live").string();
  options.workingDir = dir.path();
  options.args = {"--config", "show.dat", "--listen", "127.0.0.1"};
  const ChildResult result = ChildProcess(options).finish();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "ggx-live: cannot open the port \"\" named in show.dat:\n"
            "ggx-live: show.dat names no serial port (its first line is empty)\n");
}

// A settings file left naming a pseudo-terminal that is now someone's
// terminal (here a sleep's): refused, and nothing written there.
TEST_F(LiveE2eTest, ATerminalInUseIsNeverOpenedAsThePort) {
  PtyPair terminal;
  ASSERT_TRUE(terminal.ok());
  ChildOptions holding;
  holding.program = "/bin/sleep";
  holding.args = {"30"};
  holding.terminal = &terminal;
  ChildProcess holder(holding);
  ASSERT_TRUE(holder.started());
  dir.write("show.dat", terminal.slavePath() + ":\n4\n");
  ChildOptions options;
  options.program = programPath("ggx-live").string();
  options.workingDir = dir.path();
  options.args = {"--config", "show.dat", "--listen", "127.0.0.1"};
  const std::string refusal = "ggx-live: cannot open " + terminal.slavePath() +
                              ": it is another program's terminal (a terminal window, a login)\n";
  ChildResult result;
  // The sleep takes the terminal as its own just after it starts.
  for (int attempt = 0; attempt < 50; ++attempt) {
    result = ChildProcess(options).finish();
    if (result.errors.find(refusal) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.errors.find(refusal), std::string::npos) << result.errors;
  EXPECT_TRUE(terminal.drain().empty());
  holder.sendSignal(SIGTERM);
  holder.finish();
}

TEST_F(LiveE2eTest, AMappingNothingCanCarryIsRefusedAndOneSomeCannotIsNoted) {
  ChildOptions options;
  options.program = programPath("ggx-live").string();
  options.workingDir = dir.path();
  options.args = {"--protocols", "e131", "--universe", "0", "--listen", "127.0.0.1"};
  const ChildResult refused = ChildProcess(options).finish();
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.errors,
            "ggx-live: nothing listened for can carry this mapping: E1.31 cannot carry universes "
            "0-5 (its universes are 1 to 63999)\n");
  startLive({"--universe", "0"});
  EXPECT_TRUE(
      live->waitForOutput("E1.31 cannot carry universes 0-5 (its universes are 1 to 63999)\n", 5))
      << live->output();
  stopAndReadBoard();
}

TEST_F(LiveE2eTest, DatagramsTheSystemDroppedAreCounted) {
  if (underEmulator()) GTEST_SKIP() << "qemu-user passes no SO_RXQ_OVFL count on to the program";
  startLive({"--protocols", "ddp"});
  // Held still, it reads nothing: the socket's queue fills and the system drops the rest.
  holdLiveStill();
  const Bytes datagram = live::buildDdp(0, Bytes(1400, 0), true);
  for (int i = 0; i < 3000; ++i) sendUdp(ddpPort, datagram);
  live->sendSignal(SIGCONT);
  // The full queue is read before the picture comes, or the picture would be dropped too.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(testPicture(), {}), true));
  expectBoardShows(testPicture());
  EXPECT_EQ(liveOutput.find(", lost in the system 0\n"), std::string::npos) << liveOutput;
  EXPECT_NE(liveOutput.find(", lost in the system "), std::string::npos) << liveOutput;
}

TEST_F(LiveE2eTest, DataSettlesByWhenItArrivedNotByWhenItWasRead) {
  if (underEmulator()) GTEST_SKIP() << "qemu-user passes no kernel time stamps on to the program";
  startLive({"--protocols", "e131"});
  // Held still, as a loaded machine may hold it: what arrives waits to be read.
  holdLiveStill();
  // A sender of changes only: universes 1 and 2, then, well past the settle
  // time, 3 and 4: two pictures, though all four are read at once.
  const auto universes = universesOf(channelsFor(testPicture(), {}), 1, 512);
  std::uint8_t sequence = 0;
  for (const int universe : {1, 2, 0, 3, 4}) {
    if (universe == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      continue;
    }
    live::E131Fields fields;
    fields.universe = static_cast<std::uint16_t>(universe);
    fields.sequence = sequence++;
    sendUdp(e131Port, live::buildE131(fields, universes.at(universe)));
  }
  live->sendSignal(SIGCONT);
  EXPECT_TRUE(boardSettles(1)) << live->output();
  stopAndReadBoard();
  const auto at = liveOutput.find("stopped: ");
  ASSERT_NE(at, std::string::npos) << liveOutput;
  EXPECT_GE(std::stoi(liveOutput.substr(at + 9)), 2) << liveOutput;
}

/// Sends channels over DDP, 1440 bytes a packet, the last one pushed.
void sendDdpFrame(const kit::LoopbackSender& sender, std::uint16_t port, const Bytes& channels) {
  for (std::size_t start = 0; start < channels.size(); start += 1440) {
    const std::size_t end = std::min(channels.size(), start + 1440);
    sender.send(port, live::buildDdp(static_cast<std::uint32_t>(start),
                                     Bytes(channels.begin() + static_cast<std::ptrdiff_t>(start),
                                           channels.begin() + static_cast<std::ptrdiff_t>(end)),
                                     end == channels.size()));
  }
}

// Every option that changes where a channel lands, through DDP.
class PixelOrderE2eTest : public LiveE2eTest,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(PixelOrderE2eTest, ShowsThePicture) {
  const auto& args = GetParam();
  MatrixMapping mapping;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto* option = findMappingOption(args[i]);
    ASSERT_NE(option, nullptr);
    ASSERT_EQ(applyMappingOption(mapping, args[i], option->takesValue ? args[i + 1] : ""), "");
    if (option->takesValue) ++i;
  }
  startLive(args);
  // Outside a smaller model nothing lights.
  DisplayFrame picture;
  const DisplayFrame full = testPicture();
  for (int y = 0; y < mapping.height; ++y) {
    for (int x = 0; x < mapping.width; ++x) {
      const auto at = locatePixel(y, x);
      if (testPixel(full.panel(at->panel), at->row, at->column)) lightDisplayPixel(picture, y, x);
    }
  }
  sendDdpFrame(sequencer, ddpPort, channelsFor(picture, mapping));
  expectBoardShows(picture);
}

INSTANTIATE_TEST_SUITE_P(
    MappingOptions, PixelOrderE2eTest,
    ::testing::Values(
        std::vector<std::string>{"--corner", "top-right"},
        std::vector<std::string>{"--corner", "bottom-left", "--vertical"},
        std::vector<std::string>{"--corner", "bottom-right", "--serpentine"},
        std::vector<std::string>{"--vertical", "--serpentine", "--channels-per-pixel", "3"},
        std::vector<std::string>{"--start-channel", "101", "--width", "60", "--height", "20"}));

// A sender nobody on this project wrote: npm's "artnet" and "sacn" packages,
// run by node, installed into the build folder on first use.
class IndependentSenderE2eTest : public LiveE2eTest,
                                 public ::testing::WithParamInterface<std::string> {
 protected:
  /// The folder holding node_modules with both packages, or "" with the reason in `why`.
  static std::string npmFolder(std::string& why) {
    const char* build = std::getenv("GGX_BUILD_DIR");
    const std::filesystem::path folder =
        std::filesystem::path(build != nullptr ? build : ".") / "npm-senders";
    return npmPackages(folder, "artnet@1.4.0 sacn@4.6.2", {}, why) ? folder.string()
                                                                  : std::string();
  }

  /// Sends the universes with the npm package of `protocol`, in order or the last first.
  void send(const std::string& folder, const std::string& protocol, std::uint16_t port,
            const std::map<int, Bytes>& universes, bool reverse = false) {
    sendPictures(folder, protocol, port, {universes}, reverse ? "reverse" : "");
  }

  /// Sends pictures one after another; `options` as the script takes them ("spacing=6").
  void sendPictures(const std::string& folder, const std::string& protocol, std::uint16_t port,
                    const std::vector<std::map<int, Bytes>>& pictures,
                    const std::string& options) {
    std::string json = "[";
    for (const auto& universes : pictures) {
      json += std::string(json.size() > 1 ? ",{" : "{");
      bool firstUniverse = true;
      for (const auto& [universe, slots] : universes) {
        json += std::string(firstUniverse ? "" : ",") + "\"" + std::to_string(universe) + "\":[";
        firstUniverse = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
          json += (i > 0 ? "," : "") + std::to_string(slots[i]);
        }
        json += "]";
      }
      json += "}";
    }
    json += "]";
    dir.write("universes.json", json);
    // NODE_PATH: the script lives in the source tree, the packages in the build folder.
    const std::string command =
        "NODE_PATH='" + folder +
        "/node_modules' node '" GGX_LIVE_TEST_DIR "/independent_sender.js' " + protocol + " " +
        std::to_string(port) + " '" + (dir.path() / "universes.json").string() + "' " + options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

// Why the independent senders' tests do not run under an emulator.
constexpr const char* kSlowerThanTheSettleTime =
    "under qemu-user reading one picture's packets takes longer than the settle time, so "
    "pictures go out in pieces";

TEST_P(IndependentSenderE2eTest, ItsUniversesShowThePicture) {
  if (underEmulator()) {
    GTEST_SKIP() << kSlowerThanTheSettleTime;
  }
  std::string why;
  const std::string folder = npmFolder(why);
  if (folder.empty()) GTEST_SKIP() << "independent sender not available: " << why;
  const bool artNet = GetParam() == "artnet";
  if (GetParam() == "sacn-multicast") {
    // Multicast stays inside a network namespace of this test's own: a
    // loopback with multicast on and the multicast range routed to it.
    // ggx-live and the sender, started from here, inherit it.
    if (unshare(CLONE_NEWNET) != 0) {
      GTEST_SKIP() << "no network namespace of its own (needs root): " << std::strerror(errno);
    }
    ASSERT_EQ(std::system("ip link set lo up && ip link set lo multicast on && "
                          "ip route add 224.0.0.0/4 dev lo"),
              0);
    listenEverywhere = true;
  }
  startLive({"--channels-per-pixel", "3", "--universe", "1"});
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  const auto picture = testPicture();
  send(folder, GetParam(), artNet ? artNetPort : e131Port,
       universesOf(channelsFor(picture, mapping), 1, 510));
  expectBoardShows(picture);
}

INSTANTIATE_TEST_SUITE_P(NpmPackages, IndependentSenderE2eTest,
                         ::testing::Values("artnet", "sacn", "sacn-multicast"));

/// A UDP socket of the test's own, in the network namespace it was made in.
class UdpSocket {
 public:
  explicit UdpSocket(std::uint16_t port = 0, const char* address = "0.0.0.0", bool share = false)
      : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    const int on = 1;
    if (share) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in local = endpoint(address, port);
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  ~UdpSocket() { close(fd_); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool bound() const { return bound_; }

  /// Multicast goes out through the interface of `address`.
  void multicastFrom(const char* address) const {
    in_addr from{};
    inet_pton(AF_INET, address, &from);
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof from);
  }

  bool join(const std::array<std::uint8_t, 4>& group) const {
    ip_mreq request{};
    std::memcpy(&request.imr_multiaddr, group.data(), 4);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
  }

  void sendTo(const std::string& address, std::uint16_t port, const Bytes& datagram) const {
    const sockaddr_in to = endpoint(address.c_str(), port);
    sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
  }

  /// The next datagram, waiting at most `timeoutMs`; empty when none came.
  Bytes receive(int timeoutMs) const {
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    Bytes datagram(65536);
    const ssize_t size = recv(fd_, datagram.data(), datagram.size(), 0);
    datagram.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return datagram;
  }

 private:
  static sockaddr_in endpoint(const char* address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
  }

  int fd_;
  bool bound_ = false;
};

/// Puts the test in a network namespace of its own, where loopback carries
/// multicast; the reason when it cannot (not root, no ip), else "".
std::string enterOwnNetwork() {
  if (std::system("ip -V >/dev/null 2>&1") != 0) return "no ip command (Debian: iproute2)";
  if (unshare(CLONE_NEWNET) != 0) {
    return std::string("no network namespace of its own (needs root): ") + std::strerror(errno);
  }
  if (std::system("ip link set lo up && ip link set lo multicast on && "
                  "ip route add 224.0.0.0/4 dev lo") != 0) {
    return "loopback does not come up in the namespace";
  }
  return {};
}

/// A namespace of the test's own beside the one it runs in, joined to it by a
/// veth pair: here 10.77.0.1 on ggx0 (and a second address, 10.88.0.1),
/// there 10.77.0.2, a sequencer on the show network. Removed at the end.
class PeerNetwork {
 public:
  PeerNetwork() : name_("ggx-peer-" + std::to_string(getpid())) {}
  ~PeerNetwork() {
    if (made_) std::system(("ip netns delete " + name_ + " 2>/dev/null").c_str());
  }
  PeerNetwork(const PeerNetwork&) = delete;
  PeerNetwork& operator=(const PeerNetwork&) = delete;

  /// Makes it; the reason when it cannot, else "".
  std::string make() {
    if (std::string why = enterOwnNetwork(); !why.empty()) return why;
    if (std::system(("ip netns add " + name_).c_str()) != 0) return "ip netns add fails";
    made_ = true;
    const std::string setup =
        "ip link add ggx0 type veth peer name ggx1 netns " + name_ +
        " && ip addr add 10.77.0.1/24 broadcast 10.77.0.255 dev ggx0 && ip link set ggx0 up"
        " && ip addr add 10.88.0.1/24 dev ggx0 && ip -n " +
        name_ + " addr add 10.77.0.2/24 broadcast 10.77.0.255 dev ggx1 && ip -n " + name_ +
        " link set ggx1 up && ip -n " + name_ + " link set lo up && ip -n " + name_ +
        " route add 224.0.0.0/4 dev ggx1 && ip -n " + name_ +
        " route add 10.88.0.0/24 via 10.77.0.1";
    if (std::system(setup.c_str()) != 0) return "the veth pair cannot be set up";
    return {};
  }

  /// A second veth pair to the same peer: here 10.99.0.1 on ggx2, there
  /// 10.99.0.2 (a wired and a wireless interface to one show network).
  bool linkSecond() const {
    return std::system(("ip link add ggx2 type veth peer name ggx3 netns " + name_ +
                        " && ip addr add 10.99.0.1/24 dev ggx2 && ip link set ggx2 up && ip -n " +
                        name_ + " addr add 10.99.0.2/24 dev ggx3 && ip -n " + name_ +
                        " link set ggx3 up")
                           .c_str()) == 0;
  }
  /// Removes the second pair, as an adapter pulled out.
  static bool unlinkSecond() { return std::system("ip link delete ggx2") == 0; }

  /// A socket made inside the peer namespace, bound to `address` there.
  std::unique_ptr<UdpSocket> socket(const char* address = "10.77.0.2") const {
    const int home = open("/proc/self/ns/net", O_RDONLY);
    const int peer = open(("/run/netns/" + name_).c_str(), O_RDONLY);
    setns(peer, CLONE_NEWNET);
    auto made = std::make_unique<UdpSocket>(0, address);
    setns(home, CLONE_NEWNET);
    close(peer);
    close(home);
    return made;
  }

 private:
  std::string name_;
  bool made_ = false;
};

TEST_F(LiveE2eTest, ListeningOnAnInterfaceHearsItsMulticastAndBroadcastAndNothingElse) {
  if (underEmulator()) {
    GTEST_SKIP() << "qemu-user passes no IP_PKTINFO on to the program, which then cannot tell "
                    "where a datagram arrived";
  }
  PeerNetwork network;
  if (const std::string why = network.make(); !why.empty()) GTEST_SKIP() << why;
  listenEverywhere = true;
  // 24 RGB universes of 400 channels: past the system's 20 groups a socket.
  startLive({"--listen", "10.77.0.1", "--channels-per-pixel", "3", "--universe-size", "400"});
  EXPECT_TRUE(live->waitForOutput("E1.31 multicast on ggx0: joined universes 1-24\n", 5)) << live->output();
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  const auto console = network.socket();
  console->multicastFrom("10.77.0.2");

  const auto first = testPicture();
  std::uint8_t sequence = 0;
  for (const auto& [universe, slots] : universesOf(channelsFor(first, mapping), 1, 400)) {
    live::E131Fields fields;
    fields.universe = static_cast<std::uint16_t>(universe);
    fields.sequence = sequence;
    const auto group = live::e131MulticastGroup(fields.universe);
    console->sendTo(std::to_string(group[0]) + "." + std::to_string(group[1]) + "." +
                        std::to_string(group[2]) + "." + std::to_string(group[3]),
                    e131Port, live::buildE131(fields, slots));
  }
  ASSERT_TRUE(boardSettles(4)) << live->output();

  // Unicast to another address of this machine, on the same interface, is not for it.
  DisplayFrame elsewhere;
  lightDisplayPixel(elsewhere, 1, 1);
  console->sendTo("10.88.0.1", ddpPort, live::buildDdp(0, channelsFor(elsewhere, {}), true));

  // E1.31 ends its streams, so that Art-Net may hold the universes at once.
  for (std::uint16_t universe = 1; universe <= 24; ++universe) {
    live::E131Fields fields;
    fields.universe = universe;
    fields.sequence = 1;
    fields.options = 0x40;
    const auto group = live::e131MulticastGroup(universe);
    console->sendTo("239.255." + std::to_string(group[2]) + "." + std::to_string(group[3]),
                    e131Port, live::buildE131(fields, {}));
  }
  // Art-Net broadcast: a poll answered, and the universes of a last picture.
  console->sendTo("10.77.0.255", artNetPort, live::buildArtPoll());
  const Bytes reply = console->receive(5000);
  ASSERT_EQ(reply.size(), 239u);
  EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 14), (Bytes{10, 77, 0, 1}));
  DisplayFrame last;
  lightDisplayPixel(last, 30, 90);
  for (const auto& [universe, slots] : universesOf(channelsFor(last, mapping), 1, 400)) {
    console->sendTo("10.77.0.255", artNetPort,
                    live::buildArtDmx(static_cast<std::uint16_t>(universe), slots));
  }
  expectBoardShows(last);
  EXPECT_NE(liveOutput.find("stopped: 2 frames in"), std::string::npos) << liveOutput;
}

/// Sends `picture` (the default single-colour mapping) as E1.31 multicast
/// through the interface of `socket`'s address, from one source.
void sendMulticastPicture(const UdpSocket& socket, std::uint16_t port, const DisplayFrame& picture,
                          std::uint8_t& sequence) {
  for (const auto& [universe, slots] : universesOf(channelsFor(picture, {}), 1, 512)) {
    live::E131Fields fields;
    fields.universe = static_cast<std::uint16_t>(universe);
    fields.sequence = sequence++;
    const auto group = live::e131MulticastGroup(fields.universe);
    socket.sendTo("239.255." + std::to_string(group[2]) + "." + std::to_string(group[3]), port,
                  live::buildE131(fields, slots));
  }
}

/// How many times `text` is in `output`.
std::size_t occurrences(const std::string& output, const std::string& text) {
  std::size_t count = 0;
  for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
    ++count;
  }
  return count;
}

/// Waits until `child` has written `text` `times` times.
bool waitForTimes(ChildProcess& child, const std::string& text, std::size_t times) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (occurrences(child.output(), text) < times) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Every interface (no --listen), or the two listened on: one of them is made anew.
class InterfacesE2eTest : public LiveE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InterfacesE2eTest, MulticastIsHeardOnEveryInterfaceAndOnOneThatIsMadeAnew) {
  if (underEmulator()) GTEST_SKIP() << "qemu-user passes no netlink messages on to the program";
  PeerNetwork network;
  if (const std::string why = network.make(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(network.linkSecond());
  listenEverywhere = true;
  std::vector<std::string> args{"--protocols", "e131"};
  if (GetParam()) args.insert(args.end(), {"--listen", "10.77.0.1", "--listen", "10.99.0.1"});
  startLive(args);
  const std::string joinedWired = "E1.31 multicast on ggx0: joined universes 1-6\n";
  const std::string joinedOther = "E1.31 multicast on ggx2: joined universes 1-6\n";
  ASSERT_TRUE(waitForTimes(*live, joinedWired, 1) && waitForTimes(*live, joinedOther, 1))
      << live->output();
  std::uint8_t sequence = 0;
  const auto wired = network.socket("10.77.0.2");
  wired->multicastFrom("10.77.0.2");
  sendMulticastPicture(*wired, e131Port, testPicture(), sequence);
  ASSERT_TRUE(boardSettles(4)) << live->output();
  // The same sender on the other interface: the board hears it too.
  DisplayFrame second;
  for (int panel = 0; panel < 4; ++panel) lightDisplayPixel(second, 5, panel * 24 + 3);
  {
    const auto other = network.socket("10.99.0.2");
    other->multicastFrom("10.99.0.2");
    sendMulticastPicture(*other, e131Port, second, sequence);
  }
  ASSERT_TRUE(boardSettles(5)) << live->output();

  // Pulled out and plugged in again: the interface is made anew, with a new index.
  ASSERT_TRUE(PeerNetwork::unlinkSecond());
  ASSERT_TRUE(waitForTimes(*live, "E1.31 multicast on ggx2: lost, the interface is gone or down\n", 1))
      << live->output();
  ASSERT_TRUE(network.linkSecond());
  ASSERT_TRUE(waitForTimes(*live, joinedOther, 2)) << live->output();
  DisplayFrame last;
  lightDisplayPixel(last, 30, 90);
  const auto again = network.socket("10.99.0.2");
  again->multicastFrom("10.99.0.2");
  sendMulticastPicture(*again, e131Port, last, sequence);
  expectBoardShows(last);
  EXPECT_NE(liveOutput.find("stopped: 3 frames in"), std::string::npos) << liveOutput;
}

INSTANTIATE_TEST_SUITE_P(ListenedOrNot, InterfacesE2eTest, ::testing::Bool(),
                         [](const auto& each) { return each.param ? "Listened" : "Everywhere"; });

TEST_F(LiveE2eTest, SharesItsPortsWithAnotherReceiverAndBothHearMulticast) {
  if (const std::string why = enterOwnNetwork(); !why.empty()) GTEST_SKIP() << why;
  listenEverywhere = true;
  // Another E1.31 and Art-Net program on the machine, there first.
  const UdpSocket e131Neighbour(e131Port, "0.0.0.0", true);
  const UdpSocket artNetNeighbour(artNetPort, "0.0.0.0", true);
  ASSERT_TRUE(e131Neighbour.bound() && artNetNeighbour.bound());
  ASSERT_TRUE(e131Neighbour.join(live::e131MulticastGroup(1)));
  startLive({});

  const auto picture = testPicture();
  const UdpSocket sender;
  sender.multicastFrom("127.0.0.1");
  for (const auto& [universe, slots] : universesOf(channelsFor(picture, {}), 1, 512)) {
    live::E131Fields fields;
    fields.universe = static_cast<std::uint16_t>(universe);
    const auto group = live::e131MulticastGroup(fields.universe);
    sender.sendTo("239.255." + std::to_string(group[2]) + "." + std::to_string(group[3]), e131Port,
                  live::buildE131(fields, slots));
  }
  const Bytes heard = e131Neighbour.receive(2000);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[113] * 256 + heard[114], 1);  // its universe, and only that
  expectBoardShows(picture);
  // Unicast reaches one of the two only: said once, for the ports shared.
  const std::string shared = " is shared with another program: unicast to this machine reaches "
                             "only one of them";
  EXPECT_EQ(occurrences(liveOutput, "E1.31 port " + std::to_string(e131Port) + shared), 1u)
      << liveOutput;
  EXPECT_EQ(occurrences(liveOutput, "Art-Net port " + std::to_string(artNetPort) + shared), 1u)
      << liveOutput;
  EXPECT_EQ(occurrences(liveOutput, "DDP port"), 0u) << liveOutput;
}

TEST_F(LiveE2eTest, TellsTheServiceManagerItIsReadyAliveAndStopping) {
  if (underEmulator()) {
    GTEST_SKIP() << "the notification datagrams of a program under qemu-user do not arrive";
  }
  // A service manager of the test's own: the datagram socket systemd names in NOTIFY_SOCKET.
  const auto path = dir.path() / "notify";
  const int manager = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(manager, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const timeval wait{5, 0};
  setsockopt(manager, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const auto next = [manager] {
    std::string message(4096, '\0');
    const ssize_t size = recv(manager, message.data(), message.size(), 0);
    message.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return message;
  };
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  setenv("WATCHDOG_USEC", "300000", 1);
  startLive({"--protocols", "ddp"});
  unsetenv("NOTIFY_SOCKET");
  unsetenv("WATCHDOG_USEC");

  EXPECT_EQ(next(), "READY=1\nSTATUS=listening for DDP on 127.0.0.1:" + std::to_string(ddpPort));
  // Fed from the loop, twice in the watchdog's time.
  EXPECT_EQ(next(), "WATCHDOG=1");
  EXPECT_EQ(next(), "WATCHDOG=1");
  stopAndReadBoard();
  // It has ended: what it sent waits already.
  const timeval drained{0, 200000};
  setsockopt(manager, SOL_SOCKET, SO_RCVTIMEO, &drained, sizeof drained);
  std::string last;
  for (std::string message = next(); !message.empty(); message = next()) last = message;
  EXPECT_EQ(last, "STOPPING=1");
  close(manager);
}

// A sender that sends its universes the last first, then only the one that
// changed: each picture is shown whole, the last change included. (Art-Net:
// npm's E1.31 sender starts its sequence numbers again with every run, which
// a receiver rightly takes for duplicates.)
TEST_F(IndependentSenderE2eTest, ReverseOrderAndChangeOnlyShowEveryPicture) {
  if (underEmulator()) {
    GTEST_SKIP() << kSlowerThanTheSettleTime;
  }
  std::string why;
  const std::string folder = npmFolder(why);
  if (folder.empty()) GTEST_SKIP() << "independent sender not available: " << why;
  startLive({"--channels-per-pixel", "3", "--universe", "1"});
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  const Bytes first = channelsFor(testPicture(), mapping);
  send(folder, "artnet", artNetPort, universesOf(first, 1, 510), true);
  ASSERT_TRUE(boardSettles(4)) << live->output();
  // The second universe goes dark, nothing else changes.
  Bytes second = first;
  std::fill(second.begin() + 510, second.begin() + 1020, std::uint8_t{0});
  auto changed = universesOf(second, 1, 510);
  std::erase_if(changed, [](const auto& universe) { return universe.first != 2; });
  send(folder, "artnet", artNetPort, changed);
  expectBoardShows(mapChannels(mapping, second));
}

// A desk's Art-Net (npm's sender) on the universes of a static E1.31 look:
// E1.31 was heard first and holds them; the desk's packets are outranked,
// counted and logged once, and the panels keep the look.
TEST_F(IndependentSenderE2eTest, AnotherProtocolOnTheSameUniversesIsOutranked) {
  if (underEmulator()) GTEST_SKIP() << kSlowerThanTheSettleTime;
  std::string why;
  const std::string folder = npmFolder(why);
  if (folder.empty()) GTEST_SKIP() << "independent sender not available: " << why;
  startLive({});
  const auto look = testPicture();
  std::uint8_t sequence = 0;
  const auto sendLook = [&] {
    for (const auto& [universe, slots] : universesOf(channelsFor(look, {}), 1, 512)) {
      live::E131Fields fields;
      fields.sourceName = "look";
      fields.universe = static_cast<std::uint16_t>(universe);
      fields.sequence = sequence++;
      sendUdp(e131Port, live::buildE131(fields, slots));
    }
  };
  sendLook();
  ASSERT_TRUE(boardSettles(4)) << live->output();
  DisplayFrame desk;
  lightDisplayPixel(desk, 2, 2);
  for (int round = 0; round < 3; ++round) {
    send(folder, "artnet", artNetPort, universesOf(channelsFor(desk, {}), 1, 512));
    sendLook();  // the look is kept alive, as a sequencer does
  }
  expectBoardShows(look);
  EXPECT_NE(liveOutput.find("Art-Net source 127.0.0.1 appeared on universes 1-6; outranked on "
                            "universes 1-6 by E1.31\n"),
            std::string::npos)
      << liveOutput;
  EXPECT_NE(liveOutput.find(" outranked; stream-terminated"), std::string::npos) << liveOutput;
  EXPECT_NE(liveOutput.find("E1.31 source \"look\" appeared on universes 1-6\n"),
            std::string::npos)
      << liveOutput;
}

/// A checkerboard, every other pixel lit; `odd` swaps them, so that each pixel
/// of the next picture differs and a panel mixed from two is neither.
DisplayFrame checkerboard(bool odd) {
  DisplayFrame frame;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      if ((x + y) % 2 == (odd ? 1 : 0)) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

/// The FrameLoad payload of each panel of `picture`, as the board receives it.
std::vector<std::vector<std::uint8_t>> panelPayloads(const DisplayFrame& picture) {
  std::vector<std::vector<std::uint8_t>> payloads;
  for (int panel = 1; panel <= 4; ++panel) {
    MessageBuffer bytes;
    appendFrameLoad(bytes, panel, picture.panel(panel));
    payloads.push_back(board::PanelStreamParser().feed(bytes).at(0).payload);
  }
  return payloads;
}

// npm's E1.31 sender spacing a frame's 19 universes 10 ms apart, as a loaded
// sender or one that paces its packets does: every picture that reaches the
// port is one frame's, none mixed from two. The port is a pseudo-terminal the
// test reads itself, every FrameLoad's pixels checked. (The settle learned is
// twice the spacing: the sender's own timers may be late by up to the
// spacing on a busy machine before a frame is rightly taken as ended.)
TEST_F(IndependentSenderE2eTest, AFrameSpacedOutIsNeverShownInPieces) {
  if (underEmulator()) GTEST_SKIP() << kSlowerThanTheSettleTime;
  std::string why;
  const std::string folder = npmFolder(why);
  if (folder.empty()) GTEST_SKIP() << "independent sender not available: " << why;
  PtyPair port;
  ASSERT_TRUE(port.ok());
  dir.write("pty.dat", port.slavePath() + ":\n4\n");
  startLive({"--config", "pty.dat", "--channels-per-pixel", "3", "--protocols", "e131"});
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  std::vector<std::map<int, Bytes>> pictures;
  for (int frame = 0; frame < 12; ++frame) {
    pictures.push_back(universesOf(channelsFor(checkerboard(frame % 2 == 1), mapping), 1, 510));
  }
  sendPictures(folder, "sacn", e131Port, pictures, "spacing=10");
  const auto bytes = port.drain(0.5);
  live->sendSignal(SIGTERM);
  liveOutput = live->finish().output;

  const auto even = panelPayloads(checkerboard(false));
  const auto odd = panelPayloads(checkerboard(true));
  int frameLoads = 0;
  int mixed = 0;
  for (const auto& message : board::PanelStreamParser().feed(bytes)) {
    if (message.type != board::MessageType::FrameLoad) continue;
    ++frameLoads;
    const int panel = message.panels == 0x08 ? 0 : message.panels == 0x10 ? 1
                                               : message.panels == 0x20 ? 2
                                                                        : 3;
    if (message.payload != even[panel] && message.payload != odd[panel]) ++mixed;
  }
  EXPECT_GE(frameLoads, 8) << liveOutput;
  EXPECT_EQ(mixed, 0) << "of " << frameLoads << " FrameLoads\n" << liveOutput;
}

// Sync packets come from our own builders: neither npm package sends them.
TEST_F(LiveE2eTest, E131DataNamingASyncAddressWaitsForItsSyncPacket) {
  startLive({"--channels-per-pixel", "3", "--universe", "1"});
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;
  std::uint8_t sequence = 0;
  const auto sendPicture = [&](const DisplayFrame& picture) {
    for (const auto& [universe, slots] : universesOf(channelsFor(picture, mapping), 1, 510)) {
      live::E131Fields fields;
      fields.universe = static_cast<std::uint16_t>(universe);
      fields.sequence = sequence++;
      fields.syncAddress = 7;
      sendUdp(e131Port, live::buildE131(fields, slots));
    }
  };
  const live::SourceId cid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  sendPicture(DisplayFrame{});
  sendUdp(e131Port, live::buildE131Sync(cid, 7, 0));  // from now on, synchronised
  const DisplayFrame shown = testPicture();
  sendPicture(shown);
  sendUdp(e131Port, live::buildE131Sync(cid, 7, 1));
  // Data without its sync packet is held: the board keeps the synchronised picture.
  DisplayFrame held;
  lightDisplayPixel(held, 5, 5);
  sendPicture(held);
  expectBoardShows(shown);
  EXPECT_NE(liveOutput.find("E1.31 source \"test source\" synchronised on address 7"),
            std::string::npos)
      << liveOutput;
}

// The sender asks for Force_Synchronization and names a sync address whose
// packets never come (sent to a group not joined, say): before any sync packet
// the data is shown as it completes, not held for ever.
TEST_F(LiveE2eTest, E131DataNamingASyncAddressIsShownUntilItsSyncPacketsArrive) {
  startLive({});
  const auto picture = testPicture();
  std::uint8_t sequence = 0;
  for (const auto& [universe, slots] : universesOf(channelsFor(picture, {}), 1, 512)) {
    live::E131Fields fields;
    fields.universe = static_cast<std::uint16_t>(universe);
    fields.sequence = sequence++;
    fields.syncAddress = 7000;
    fields.options = 0x20;  // Force_Synchronization
    sendUdp(e131Port, live::buildE131(fields, slots));
  }
  expectBoardShows(picture);
  EXPECT_EQ(liveOutput.find("synchronised"), std::string::npos) << liveOutput;
}

TEST_F(LiveE2eTest, SyncPacketsToAnAddressOutsideTheMappingAreHeardOnItsGroup) {
  if (const std::string why = enterOwnNetwork(); !why.empty()) GTEST_SKIP() << why;
  listenEverywhere = true;
  startLive({"--protocols", "e131"});
  const UdpSocket sender;
  sender.multicastFrom("127.0.0.1");
  const live::SourceId cid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::uint8_t sequence = 0;
  std::uint8_t syncSequence = 0;
  const auto sendPicture = [&](const DisplayFrame& picture) {
    for (const auto& [universe, slots] : universesOf(channelsFor(picture, {}), 1, 512)) {
      live::E131Fields fields;
      fields.cid = cid;
      fields.universe = static_cast<std::uint16_t>(universe);
      fields.sequence = sequence++;
      fields.syncAddress = 7000;
      sender.sendTo("239.255.0." + std::to_string(universe), e131Port,
                    live::buildE131(fields, slots));
    }
  };
  // 7000 is 239.255.27.88, a group no mapped universe has.
  const auto sendSync = [&] {
    sender.sendTo("239.255.27.88", e131Port, live::buildE131Sync(cid, 7000, syncSequence++));
  };
  sendPicture(DisplayFrame{});
  ASSERT_TRUE(live->waitForOutput("E1.31 multicast on lo: joined universes 7000\n", 10))
      << live->output();
  sendSync();
  const DisplayFrame shown = testPicture();
  sendPicture(shown);
  sendSync();
  expectBoardShows(shown);
  EXPECT_NE(liveOutput.find("synchronised on address 7000"), std::string::npos) << liveOutput;
}

TEST_F(LiveE2eTest, ArtDmxWaitsForArtSyncWhileTheyArrive) {
  startLive({"--universe", "0"});
  const auto sendPicture = [&](const DisplayFrame& picture) {
    for (const auto& [universe, slots] : universesOf(channelsFor(picture, {}), 0, 512)) {
      sendUdp(artNetPort, live::buildArtDmx(static_cast<std::uint16_t>(universe), slots));
    }
  };
  sendPicture(DisplayFrame{});
  sendUdp(artNetPort, live::buildArtSync());
  const DisplayFrame shown = testPicture();
  sendPicture(shown);
  sendUdp(artNetPort, live::buildArtSync());
  DisplayFrame held;
  lightDisplayPixel(held, 5, 5);
  sendPicture(held);
  expectBoardShows(shown);
  EXPECT_NE(liveOutput.find("Art-Net source 127.0.0.1 synchronised"), std::string::npos)
      << liveOutput;
}

// The status page on its own thread: a live page that never reads and a few
// hundred connections that never ask leave the frames exactly as they are
// without them, and the page still answers a newcomer.
class StatusPageE2eTest : public LiveE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StatusPageE2eTest, FramesReachTheBoardAsWithoutThePageClients) {
  if (GGX_LIVE_HAS_PAGE == 0) GTEST_SKIP() << "this build has no status page";
  if (underEmulator())
    GTEST_SKIP() << "qemu-user is too slow for a stream of frames at 40 a second";
  const std::uint16_t httpPort = kit::freeLoopbackPort(SOCK_STREAM);
  startLive({"--http", "127.0.0.1:" + std::to_string(httpPort)});
  std::unique_ptr<kit::HostilePageClients> hostile;
  if (GetParam()) {
    hostile = std::make_unique<kit::HostilePageClients>(httpPort, 300);
    ASSERT_EQ(hostile->failure(), "");
  }
  // A second of frames, each a different picture, then a last one unlike them all.
  constexpr int kFrames = 40;
  DisplayFrame picture = testPicture();
  for (int i = 0; i < kFrames; ++i) {
    lightDisplayPixel(picture, i % kDisplayRows, (i * 5) % kDisplayColumns);
    sendUdp(ddpPort, live::buildDdp(0, channelsFor(picture, {}), true));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  DisplayFrame last;
  lightDisplayPixel(last, 31, 95);
  lightDisplayPixel(last, 0, 0);
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(last, {}), true));
  ASSERT_TRUE(boardSettles(4)) << live->output();

  const std::string status = kit::httpGet(httpPort, "/status.json", 5);
  EXPECT_EQ(status.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << status;
  EXPECT_NE(status.find("\"received\":" + std::to_string(kFrames + 1)), std::string::npos)
      << status;
  expectBoardShows(last);
  EXPECT_NE(liveOutput.find("stopped: " + std::to_string(kFrames + 1) + " frames in"),
            std::string::npos)
      << liveOutput;
}

INSTANTIATE_TEST_SUITE_P(PageClients, StatusPageE2eTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "NeverReadingAndIdle" : "None";
                         });

}  // namespace
}  // namespace ggx::testing
