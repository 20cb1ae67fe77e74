// ggx-live as a program between a sender on loopback and the virtual board
// on a pseudo-terminal: the board's picture must be the one that was sent,
// for every protocol and every option that changes the order of pixels.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "board/board_model.h"
#include "live/packet_builders.h"
#include "mapping/mapping_options.h"
#include "mapping/matrix_mapping.h"
#include "support/child_process.h"
#include "support/loopback_sender.h"

namespace ggx::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// A free UDP port on loopback (free when asked; nothing else here takes it).
std::uint16_t freeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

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
  std::uint16_t e131Port = freeUdpPort();
  std::uint16_t artNetPort = freeUdpPort();
  std::uint16_t ddpPort = freeUdpPort();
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
  sendUdp(e131Port, Bytes(60, 0));
  sendUdp(artNetPort, live::buildArtDmx(9, Bytes(512, 255)));  // a universe it does not map
  // A good frame after them: the only one the board sees.
  const auto picture = testPicture();
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(picture, {}), true));
  expectBoardShows(picture);
  EXPECT_NE(liveOutput.find("packets ignored: 3, 1 short, 1 malformed, 1 unmapped"),
            std::string::npos)
      << liveOutput;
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
                  "--e131-port",   std::to_string(freeUdpPort()),
                  "--artnet-port", std::to_string(freeUdpPort()),
                  "--ddp-port",    std::to_string(freeUdpPort())};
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
  // The port is a link, as /dev/serial/by-id names are: re-pointed to a new
  // board, it is the adapter plugged in again.
  const auto link = dir.path() / "adapter";
  std::filesystem::create_symlink(boardDevice(dir.path()), link);
  const std::string settings = dir.read("pixbox.dat");
  dir.write("show.dat", link.string() + ":" + settings.substr(settings.find('\n')));
  startLive({"--config", "show.dat"});
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(testPicture(), {}), true));
  ASSERT_TRUE(boardSettles(4)) << live->output();

  board->sendSignal(SIGTERM);
  board->finish();
  DisplayFrame newest;
  lightDisplayPixel(newest, 5, 50);
  sendUdp(ddpPort, live::buildDdp(0, channelsFor(newest, {}), true));
  ASSERT_TRUE(live->waitForOutput("port \"" + link.string() + ":\" lost (", 10)) << live->output();

  const TempDir second;
  std::filesystem::remove(dir.path() / "board.log");
  startBoard(second.path());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(boardDevice(second.path()), link);
  ASSERT_TRUE(live->waitForOutput("port \"" + link.string() + ":\" open again", 10))
      << live->output();
  // All four panels again, although only two changed since the last picture sent.
  expectBoardShows(newest);
  EXPECT_NE(liveOutput.find("stopped: 2 frames in, 2 sent"), std::string::npos) << liveOutput;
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
    if (std::filesystem::exists(folder / "node_modules" / "artnet" / "package.json") &&
        std::filesystem::exists(folder / "node_modules" / "sacn" / "package.json")) {
      return folder.string();
    }
    if (std::system("node --version >/dev/null 2>&1") != 0) {
      why = "node is not installed (Debian: nodejs)";
      return {};
    }
    std::filesystem::create_directories(folder);
    const std::string install = "npm install --no-audit --no-fund --silent --prefix '" +
                                folder.string() + "' artnet@1.4.0 sacn@4.6.2 >/dev/null 2>&1";
    if (std::system(install.c_str()) != 0) {
      why = "npm could not fetch the packages artnet and sacn";
      return {};
    }
    return folder.string();
  }
};

TEST_P(IndependentSenderE2eTest, ItsUniversesShowThePicture) {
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
  std::string json = "{";
  for (const auto& [universe, slots] : universesOf(channelsFor(picture, mapping), 1, 510)) {
    json += std::string(json.size() > 1 ? "," : "") + "\"" + std::to_string(universe) + "\":[";
    for (std::size_t i = 0; i < slots.size(); ++i) {
      json += (i > 0 ? "," : "") + std::to_string(slots[i]);
    }
    json += "]";
  }
  json += "}";
  dir.write("universes.json", json);
  // NODE_PATH: the script lives in the source tree, the packages in the build folder.
  const std::string command = "NODE_PATH='" + folder +
                              "/node_modules' node '" GGX_LIVE_TEST_DIR "/independent_sender.js' " +
                              GetParam() + " " + std::to_string(artNet ? artNetPort : e131Port) +
                              " '" + (dir.path() / "universes.json").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  expectBoardShows(picture);
}

INSTANTIATE_TEST_SUITE_P(NpmPackages, IndependentSenderE2eTest,
                         ::testing::Values("artnet", "sacn", "sacn-multicast"));

}  // namespace
}  // namespace ggx::testing
