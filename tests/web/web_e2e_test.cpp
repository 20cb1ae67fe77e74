// ggx-live's status page end to end: a sender streams to ggx-live on
// loopback, ggx-live drives the virtual board and serves the page, and the
// page is read the way its users read it: in Debian's chromium (driven by npm
// puppeteer-core), over plain HTTP, and through a Prometheus parser nobody on
// this project wrote. What they show must be the board's own picture and the
// traffic that was sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "board/board_model.h"
#include "live/packet_builders.h"
#include "mapping/matrix_mapping.h"
#include "support/child_process.h"
#include "support/loopback_sender.h"
#include "support/npm_packages.h"

namespace ggx::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;

// A source name that would run script if the page took it for markup: an
// element of each kind and both quote marks.
constexpr const char* kHostileName = "<script>ggxRan=1</script><img src=x onerror=\"ggxRan=2\">'";

// Maps a display coordinate to its panel and the row and column inside that panel, then tests that
// bit. The result of locatePixel is dereferenced directly, so callers must keep y within
// kDisplayRows and x within kDisplayColumns.
bool isLit(const DisplayFrame& frame, int y, int x) {
  const auto at = locatePixel(y, x);
  return testPixel(frame.panel(at->panel), at->row, at->column);
}

/// A picture with something in every panel and no symmetry a wrong order could
/// keep; another `seed` changes every panel.
DisplayFrame pattern(int seed) {
  DisplayFrame frame;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      // The stripes shift with `seed` through the remainder. The diagonal x == y + seed moves too,
      // while the five pixels at the top left stay lit for every seed and mark that corner. With
      // seed 0, pixel y=1, x=4 gives 31 % 11 = 9, so only the other two terms could light it, and
      // neither does.
      if ((x * 7 + y * 3 + seed) % 11 < 3 || x == y + seed || (y == 0 && x < 5)) {
        lightDisplayPixel(frame, y, x);
      }
    }
  }
  return frame;
}

/// The page's picture text (32 rows of 24 hex digits, the leftmost pixel in the highest bit).
DisplayFrame frameFromHex(const std::string& hex) {
  DisplayFrame frame;
  // Text of the wrong length, the empty string included, gives a blank frame, so a wait for a real
  // pattern goes on instead of failing. Digits are not checked here: std::stoi throws on a
  // character that is not hexadecimal.
  if (hex.size() != kDisplayRows * kDisplayColumns / 4) return frame;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      // Four pixels share one digit. For y=1, x=5 at 96 columns the digit is 24 + 1 = 25, and the
      // mask 8 >> 1 = 4 picks the second pixel from the left in it.
      const auto digit = static_cast<std::size_t>(y * kDisplayColumns / 4 + x / 4);
      const int nibble = std::stoi(hex.substr(digit, 1), nullptr, 16);
      if ((nibble & (8 >> (x % 4))) != 0) lightDisplayPixel(frame, y, x);
    }
  }
  return frame;
}

// Draws a frame as text with the board model's own renderer, for the message of a failed
// comparison.
std::string rendered(const DisplayFrame& frame) {
  board::BoardState state;
  state.pictures = frame;
  std::string text;
  for (const auto& line : board::renderDisplay(state)) text += line + "\n";
  return text;
}

// A macro and not a function, so that a failure is reported at the line of the test that compares.
// GoogleTest evaluates the streamed text only when the check fails, so matching pictures are never
// rendered.
#define EXPECT_SAME_PICTURE(shown, expected)                             \
  EXPECT_TRUE((shown) == (expected)) << "shown:\n"                       \
                                     << rendered(shown) << "expected:\n" \
                                     << rendered(expected)

/// One HTTP exchange, as a client that closes after one answer sees it.
struct HttpAnswer {
  // Stays 0 when the connection fails or the header block never ends, so a failed exchange cannot
  // pass for any real HTTP status.
  int status = 0;
  std::map<std::string, std::string> headers;  ///< names in lower case
  std::string body;
  // An absent header reads as an empty string. Tests use this to require that a header is missing,
  // as with "allow" on answers other than 405.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

/// A connection to the page at 127.0.0.1:`port` that has sent `request`, each
/// of its reads giving up after 5 s; -1 when it could not be made. Close-on-exec:
/// a browser started later must not hold it open.
int sendToPage(std::uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

HttpAnswer httpRequest(std::uint16_t port, const std::string& method, const std::string& target) {
  HttpAnswer answer;
  const int fd = sendToPage(port, method + " " + target +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                      "Content-Length: 0\r\n\r\n");
  if (fd < 0) return answer;
  std::string bytes;
  char chunk[65536];
  for (ssize_t got; (got = recv(fd, chunk, sizeof chunk, 0)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  std::istringstream head(bytes.substr(0, end));
  std::string line;
  std::getline(head, line);
  answer.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
  while (std::getline(head, line)) {
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    answer.headers[name] = value;
  }
  answer.body = bytes.substr(end + 4);
  return answer;
}

/// A PNG decoded to RGB, by libpng.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  // Rows lie one after another without padding, three bytes to a pixel, so the offset is (y *
  // width + x) * 3. At width 96, pixel x=2, y=1 starts at byte 294. Coordinates are not checked.
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)) *
                3];
  }
};

std::optional<RgbPicture> decodePng(const std::string& bytes) {
  png_image image{};
  // libpng's simplified reader refuses an image structure whose version is not set before the
  // first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Asked for between the two read calls: libpng converts whatever the file holds to three bytes
  // per pixel, and PNG_IMAGE_SIZE below computes the buffer from this format. The row stride of 0
  // passed to the second call means tightly packed rows, which RgbPicture::at relies on.
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

/// The display a PNG of `scale` shows, every pixel checked: amber 255,176,0
/// where lit, 24,24,24 where dark and in the seams between pixels at scale 4
/// and above. Nothing, with the first fault in `fault`, when it is not such a picture.
std::optional<DisplayFrame> displayFromPng(const std::string& bytes, int scale,
                                           std::string& fault) {
  const auto picture = decodePng(bytes);
  if (!picture) {
    fault = "not a PNG";
    return std::nullopt;
  }
  if (picture->width != kDisplayColumns * scale || picture->height != kDisplayRows * scale) {
    fault = "size " + std::to_string(picture->width) + "x" + std::to_string(picture->height);
    return std::nullopt;
  }
  DisplayFrame frame;
  // The centre is clear of the seam at every scale that has one: at scale 4 it is offset 2 and the
  // seam offset 3, at scale 16 they are 8 and 15. At scale 1 it is the pixel itself.
  const int centre = scale / 2;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      const std::uint8_t* rgb = picture->at(x * scale + centre, y * scale + centre);
      // Only exact amber counts as lit. Any other colour is taken as dark for now, and the second
      // pass rejects it unless it is exactly 24,24,24.
      if (rgb[0] == 255 && rgb[1] == 176 && rgb[2] == 0) lightDisplayPixel(frame, y, x);
    }
  }
  for (int py = 0; py < picture->height; ++py) {
    for (int px = 0; px < picture->width; ++px) {
      // The seam is the last column and last row of each cell. At scale 4, px 3, 7 and 11 are
      // seams, so a lit cell is a 3 by 3 amber square with dark pixels to its right and below.
      const bool seam = scale >= 4 && (px % scale == scale - 1 || py % scale == scale - 1);
      const bool lit = !seam && isLit(frame, py / scale, px / scale);
      const std::uint8_t* rgb = picture->at(px, py);
      const std::array<std::uint8_t, 3> want =
          lit ? std::array<std::uint8_t, 3>{255, 176, 0} : std::array<std::uint8_t, 3>{24, 24, 24};
      if (!std::equal(want.begin(), want.end(), rgb)) {
        fault = "pixel " + std::to_string(px) + "," + std::to_string(py) + " is " +
                std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                std::to_string(rgb[2]);
        return std::nullopt;
      }
    }
  }
  return frame;
}

/// The folder holding node_modules with the packages of package.json beside
/// this test, installed on first use; "" with the reason in `why`.
std::string npmFolder(std::string& why) {
  const std::filesystem::path folder = buildDir() / "npm-web";
  const std::filesystem::path wanted = std::filesystem::path(GGX_WEB_TEST_DIR) / "package.json";
  return npmPackages(folder, "", wanted, why) ? folder.string() : std::string();
}

/// The page open in chromium: what page_browser.js saw, a JSON line each time it changed.
class BrowserPage {
 public:
  BrowserPage(const std::string& npm, const std::string& url) {
    ChildOptions options;
    options.program = "/usr/bin/env";
    // env takes the leading NAME=value argument as a variable for the program it starts, so node
    // finds the packages in the npm folder although the script lies elsewhere.
    options.args = {"NODE_PATH=" + npm + "/node_modules", "node",
                    std::string(GGX_WEB_TEST_DIR) + "/page_browser.js", "watch", url};
    options.timeoutSeconds = 60;
    node_ = std::make_unique<ChildProcess>(options);
  }

  /// The first sight that `wanted` accepts, waiting at most `seconds`.
  std::optional<json> waitFor(const std::function<bool(const json&)>& wanted, double seconds) {
    // Each poll goes through the whole output again from the first line, so an old sight can
    // satisfy a new wait. A caller that needs something newer must say so in `wanted`, as the
    // first test does with the "pictures" count. The do loop looks at least once, even with a wait
    // of zero.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    do {
      for (const json& sight : sights()) {
        if (wanted(sight)) return sight;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

  /// Ends the watch; its last sight of the page.
  json close() {
    // The script is expected to take SIGTERM as the order to stop and to exit with status 0. The
    // output is parsed after the process has ended, so the last line written is included; with no
    // sight at all the result is an empty object.
    node_->sendSignal(SIGTERM);
    const ChildResult result = node_->finish();
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    const auto seen = parse(result.output);
    return seen.empty() ? json::object() : seen.back();
  }

  std::string output() const { return node_->output(); }

 private:
  static std::vector<json> parse(const std::string& output) {
    std::vector<json> seen;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      // getline reaches the end of the stream only when the last line has no line feed yet. That
      // line is left out now and read whole on a later poll.
      if (lines.eof()) break;  // a line still being written
      // With exceptions turned off, a line that is not JSON comes back as a discarded value, which
      // is no object and so is passed over.
      json sight = json::parse(line, nullptr, false);
      if (sight.is_object()) seen.push_back(std::move(sight));
    }
    return seen;
  }
  std::vector<json> sights() const { return parse(node_->output()); }

  std::unique_ptr<ChildProcess> node_;
};

class WebE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (underEmulator()) {
      GTEST_SKIP() << "chromium and node run on the build machine, not under the emulator";
    }
    ChildOptions options;
    // The board comes first, since it writes its settings into the directory that ggx-live is then
    // started in. ggx-live is launched only after the board has printed a device path.
    options.program = programPath("ggx-board").string();
    options.args = {"--write-config",
                    dir.path().string(),
                    "--no-render",
                    "--baud",
                    "0",
                    "--snapshot",
                    (dir.path() / "board.png").string(),
                    "--scale",
                    "1"};
    options.timeoutSeconds = 60;
    board = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(board->waitForOutput("/dev/", 10)) << board->output();

    options.program = programPath("ggx-live").string();
    options.args = {"--listen",      "127.0.0.1",
                    "--e131-port",   std::to_string(e131Port),
                    "--artnet-port", std::to_string(artNetPort),
                    "--ddp-port",    std::to_string(ddpPort),
                    "--http",        "127.0.0.1:" + std::to_string(httpPort)};
    options.workingDir = dir.path();
    live = std::make_unique<ChildProcess>(options);
    // The line feed is part of the awaited text, so the whole address has been printed before a
    // test sends its first request.
    ASSERT_TRUE(live->waitForOutput("status page on " + url() + "\n", 10)) << live->output();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(httpPort) + "/"; }

  /// The page in chromium, or nothing when this machine has no browser to run.
  std::unique_ptr<BrowserPage> openBrowser(std::string& why) const {
    if (access("/usr/bin/chromium", X_OK) != 0) {
      why = "chromium is not installed (Debian: chromium)";
      return nullptr;
    }
    const std::string npm = npmFolder(why);
    if (npm.empty()) return nullptr;
    return std::make_unique<BrowserPage>(npm, url());
  }

  // One byte per pixel, 255 for lit and 0 for dark, placed by a default MatrixMapping. ggx-live is
  // started without any mapping option, so both sides have to agree on that default. 32 rows of 96
  // pixels make 3072 channels, exactly six universes of 512.
  static Bytes channelsFor(const DisplayFrame& picture) {
    const MatrixMapping mapping;
    Bytes channels(static_cast<std::size_t>(kDisplayRows * kDisplayColumns), 0);
    for (int y = 0; y < kDisplayRows; ++y) {
      for (int x = 0; x < kDisplayColumns; ++x) {
        if (isLit(picture, y, x))
          channels[static_cast<std::size_t>(channelIndex(mapping, y, x))] = 255;
      }
    }
    return channels;
  }

  /// The picture in universes 1-6 of 512 channels, from the E1.31 source `name`.
  void sendE131(const DisplayFrame& picture, const std::string& name) {
    const Bytes channels = channelsFor(picture);
    for (std::uint16_t universe = 1; universe <= 6; ++universe) {
      live::E131Fields fields;
      fields.sourceName = name;
      fields.universe = universe;
      // One counter serves all six universes, so each universe sees its number rise by 6 per
      // picture: universe 1 gets 0, 6, 12. Being eight bits wide it wraps after 255, as E1.31
      // sequence numbers do.
      fields.sequence = e131Sequence++;
      // Universe numbers start at 1 and channel offsets at 0, so universe 3 carries channels 1024
      // to 1535.
      const auto from = channels.begin() + (universe - 1) * 512;
      sender.send(e131Port, live::buildE131(fields, Bytes(from, from + 512)));
    }
  }

  /// Sends pattern 0 from the E1.31 source `name` again and again, as a
  /// sequencer does, so that the source stays listed while the page catches
  /// up; false when the page lists no source name within 10 s.
  bool sendUntilListed(BrowserPage& page, const std::string& name) {
    const auto listed = [](const json& sight) { return !sight["names"].empty(); };
    for (int round = 0; round < 40; ++round) {
      sendE131(pattern(0), name);
      if (page.waitFor(listed, 0.25)) return true;
    }
    return false;
  }

  json status() const {
    // A failed request has an empty body, which parses to a discarded value instead of throwing;
    // statusWhen tests for that before it looks inside.
    return json::parse(httpRequest(httpPort, "GET", "/status.json").body, nullptr, false);
  }

  /// The first status that `wanted` accepts, asked for until 10 s have passed; the last one seen.
  json statusWhen(const std::function<bool(const json&)>& wanted) const {
    json seen;
    // 200 tries 50 ms apart make the 10 s, with the time of the requests on top. Running out is
    // not an error here: the last status is returned, and the caller's own expectations show what
    // was missing.
    for (int tries = 0; tries < 200; ++tries) {
      seen = status();
      if (!seen.is_discarded() && wanted(seen)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
  }

  /// A picture over each protocol, each waited for: DDP, then Art-Net, then
  /// E1.31 from "desk", which is left on the panels. The status once all three are in.
  /// The universes `first` to `last` of `picture`'s channels.
  static Bytes universesOf(const DisplayFrame& picture, int first, int last) {
    const Bytes channels = channelsFor(picture);
    return Bytes(channels.begin() + (first - 1) * 512, channels.begin() + last * 512);
  }

  /// One protocol a universe holds at a time: DDP sends universes 1-2 of
  /// pattern 1, Art-Net 3-4 of pattern 2, E1.31 5-6 of pattern 3.
  static DisplayFrame everyProtocolPicture() {
    Bytes channels = universesOf(pattern(1), 1, 2);
    const Bytes artNet = universesOf(pattern(2), 3, 4);
    const Bytes e131 = universesOf(pattern(3), 5, 6);
    channels.insert(channels.end(), artNet.begin(), artNet.end());
    channels.insert(channels.end(), e131.begin(), e131.end());
    return mapChannels(MatrixMapping{}, channels);
  }

  json sendEveryProtocol() {
    const auto sent = [](int frames) {
      return [frames](const json& status) { return status["frames"]["sent"] == frames; };
    };
    sender.send(ddpPort, live::buildDdp(0, universesOf(pattern(1), 1, 2), true));
    statusWhen(sent(1));
    for (std::uint16_t universe = 3; universe <= 4; ++universe) {
      sender.send(artNetPort, live::buildArtDmx(universe, universesOf(pattern(2), universe, universe)));
    }
    statusWhen(sent(2));
    for (std::uint16_t universe = 5; universe <= 6; ++universe) {
      live::E131Fields fields;
      fields.sourceName = "desk";
      fields.universe = universe;
      fields.sequence = e131Sequence++;
      sender.send(e131Port, live::buildE131(fields, universesOf(pattern(3), universe, universe)));
    }
    return statusWhen([](const json& status) {
      return status["frames"]["sent"] == 3 && status["sources"].size() == 3;
    });
  }

  /// Stops ggx-live (status 0) and the board; the board's own picture, from its snapshot.
  DisplayFrame stopAndReadBoard() {
    // ggx-live is stopped while the board still runs, so its clean exit is checked with the port's
    // other end in place. The snapshot is read only after the board has ended. If it cannot be
    // decoded the test is marked failed and a blank frame is returned.
    live->sendSignal(SIGTERM);
    const ChildResult ended = live->finish();
    EXPECT_EQ(ended.exitStatus, 0) << ended.output << ended.errors;
    board->sendSignal(SIGTERM);
    board->finish();
    std::string fault;
    const auto shown = displayFromPng(dir.read("board.png"), 1, fault);
    EXPECT_TRUE(shown) << "the board's snapshot: " << fault;
    return shown.value_or(DisplayFrame{});
  }

  // Declared first and so destroyed last: the child processes that use the directory are released
  // before it goes. In the same way ggx-live, declared after the board, is released before it.
  TempDir dir;
  kit::LoopbackSender sender;
  std::unique_ptr<ChildProcess> board;
  std::unique_ptr<ChildProcess> live;
  std::uint8_t e131Sequence = 0;
  // Ports are picked anew for each fixture: datagram ports for the three lighting protocols, a
  // stream port for HTTP.
  std::uint16_t e131Port = kit::freeLoopbackPort(SOCK_DGRAM);
  std::uint16_t artNetPort = kit::freeLoopbackPort(SOCK_DGRAM);
  std::uint16_t ddpPort = kit::freeLoopbackPort(SOCK_DGRAM);
  std::uint16_t httpPort = kit::freeLoopbackPort(SOCK_STREAM);
};

// A sight without a picture yields the blank frame of frameFromHex, which equals none of the
// patterns sent.
DisplayFrame pictureOf(const json& sight) {
  return frameFromHex(sight.value("picture", std::string()));
}

TEST_F(WebE2eTest, ThePageShowsTheBoardsPictureAndEachNewOne) {
  std::string why;
  auto page = openBrowser(why);
  if (!page) GTEST_SKIP() << "no browser: " << why;
  ASSERT_TRUE(page->waitFor([](const json&) { return true; }, 30)) << page->output();

  const DisplayFrame first = pattern(0);
  sendE131(first, "desk");
  const auto shown =
      page->waitFor([&](const json& sight) { return pictureOf(sight) == first; }, 10);
  ASSERT_TRUE(shown) << page->output();
  const int before = (*shown)["pictures"];
  EXPECT_GE(before, 1);

  // A new frame: the page draws it without being asked.
  const DisplayFrame second = pattern(5);
  sendE131(second, "desk");
  const auto next = page->waitFor(
      [&](const json& sight) { return pictureOf(sight) == second && sight["pictures"] > before; },
      10);
  ASSERT_TRUE(next) << page->output();

  const json last = page->close();
  EXPECT_SAME_PICTURE(pictureOf(last), stopAndReadBoard());
  EXPECT_EQ(last["labelsOverPanels"], 0) << "panel labels drawn over the panels";
  // The device's name, not pixbox.dat's spelling of it with its colon.
  const std::string port = last.value("port", std::string());
  EXPECT_TRUE(port.starts_with("/dev/") && !port.ends_with(":")) << port;
  // The page loaded nothing from anywhere else and met no error of its own.
  EXPECT_EQ(last["elsewhere"], json::array()) << last;
  EXPECT_EQ(last["errors"], json::array()) << last;
}

TEST_F(WebE2eTest, ASourceNameShowsAsItsTextAndRunsNothing) {
  std::string why;
  auto page = openBrowser(why);
  if (!page) GTEST_SKIP() << "no browser: " << why;
  ASSERT_TRUE(page->waitFor([](const json&) { return true; }, 30)) << page->output();
  ASSERT_TRUE(sendUntilListed(*page, kHostileName)) << page->output();
  // Time for an image's error handler, had one been made, to have fired.
  for (int round = 0; round < 3; ++round) {
    sendE131(pattern(0), kHostileName);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const json last = page->close();
  EXPECT_EQ(last["names"], json::array({kHostileName})) << last;
  EXPECT_EQ(last["protocols"], json::array({"E1.31"})) << last;
  EXPECT_EQ(last["markup"], 0) << last;
  EXPECT_EQ(last["ran"], "unset") << last;
  EXPECT_EQ(last["errors"], json::array()) << last;
  stopAndReadBoard();
}

// A bidi override would show "evil" as "live", a line separator would break
// the row: the page writes them as the log does, each byte as \xNN.
TEST_F(WebE2eTest, ASourceNameThatWouldReadAsAnotherShowsItsHiddenCharacters) {
  std::string why;
  auto page = openBrowser(why);
  if (!page) GTEST_SKIP() << "no browser: " << why;
  ASSERT_TRUE(page->waitFor([](const json&) { return true; }, 30)) << page->output();
  ASSERT_TRUE(sendUntilListed(*page, "\u202Eevil\u2028\"q\"")) << page->output();
  const json last = page->close();
  EXPECT_EQ(last["names"], json::array({"\\xE2\\x80\\xAEevil\\xE2\\x80\\xA8\"q\""})) << last;
  stopAndReadBoard();
}

TEST_F(WebE2eTest, PictureAndStatusAgreeWithTheBoardAndWhatWasSent) {
  const json status = sendEveryProtocol();
  EXPECT_EQ(status["packets"]["received"], json({{"E1.31", 2}, {"Art-Net", 2}, {"DDP", 1}}))
      << status;
  EXPECT_EQ(status["packets"]["used"], 5) << status;
  for (const auto& [reason, count] : status["packets"]["dropped"].items()) {
    EXPECT_EQ(count, 0) << reason;
  }
  EXPECT_EQ(status["frames"]["received"], 3) << status;
  EXPECT_EQ(status["frames"]["sent"], 3) << status;
  EXPECT_EQ(status["frames"]["dropped"], 0) << status;
  EXPECT_EQ(status["panels"], 4);
  EXPECT_EQ(status["universes"], json({1, 2, 3, 4, 5, 6}));
  const std::string settings = dir.read("pixbox.dat");
  EXPECT_EQ(status["port"]["name"], settings.substr(0, settings.find_first_of("\r\n")));
  EXPECT_EQ(status["port"]["state"], "open");

  std::map<std::string, json> sources;
  for (const auto& source : status["sources"]) sources[source["protocol"]] = source;
  ASSERT_EQ(sources.size(), 3u) << status;
  EXPECT_EQ(sources["E1.31"]["name"], "desk");
  EXPECT_EQ(sources["E1.31"]["priority"], 100);
  EXPECT_EQ(sources["E1.31"]["universes"], json({5, 6}));
  EXPECT_EQ(sources["Art-Net"]["universes"], json({3, 4}));
  const json holders = status["universe_holders"];
  ASSERT_EQ(holders.size(), 6u) << status;
  EXPECT_EQ(holders[0], json({{"universe", 1}, {"protocol", "DDP"}, {"name", ""},
                              {"address", "127.0.0.1"}}));
  EXPECT_EQ(holders[2]["protocol"], "Art-Net");
  EXPECT_EQ(holders[5], json({{"universe", 6}, {"protocol", "E1.31"}, {"name", "desk"},
                              {"address", "127.0.0.1"}}));
  for (const auto& [protocol, source] : sources) {
    EXPECT_EQ(source["address"], "127.0.0.1") << protocol;
  }

  // The panels' picture at the default scale (with its seams) and at scale 1, pixel by pixel.
  const HttpAnswer large = httpRequest(httpPort, "GET", "/picture.png");
  EXPECT_EQ(large.status, 200);
  EXPECT_EQ(large.header("content-type"), "image/png");
  std::string fault;
  const auto shownLarge = displayFromPng(large.body, 4, fault);
  ASSERT_TRUE(shownLarge) << fault;
  const auto shownSmall =
      displayFromPng(httpRequest(httpPort, "GET", "/picture.png?scale=1").body, 1, fault);
  ASSERT_TRUE(shownSmall) << fault;
  EXPECT_SAME_PICTURE(*shownSmall, *shownLarge);
  EXPECT_SAME_PICTURE(*shownLarge, everyProtocolPicture());
  EXPECT_SAME_PICTURE(*shownLarge, stopAndReadBoard());
}

TEST_F(WebE2eTest, MetricsParseAndAgreeWithTheStatus) {
  std::string why;
  const std::string npm = npmFolder(why);
  if (npm.empty()) GTEST_SKIP() << "no Prometheus parser: " << why;
  sendEveryProtocol();
  const HttpAnswer metrics = httpRequest(httpPort, "GET", "/metrics");
  const json status = this->status();
  EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  dir.write("metrics.txt", metrics.body);
  const ChildResult parsed = runChild(
      "/usr/bin/env",
      {"NODE_PATH=" + npm + "/node_modules", "node",
       std::string(GGX_WEB_TEST_DIR) + "/metrics_json.js", (dir.path() / "metrics.txt").string()},
      dir.path(), "", 30);
  ASSERT_EQ(parsed.exitStatus, 0) << parsed.errors;

  // Each family typed and described, each value a number: family -> labels -> value.
  std::map<std::string, std::map<std::string, double>> values;
  for (const auto& family : json::parse(parsed.output)) {
    const std::string name = family["name"];
    EXPECT_TRUE(family["type"] == "COUNTER" || family["type"] == "GAUGE") << family;
    EXPECT_FALSE(family["help"].get<std::string>().empty()) << family;
    EXPECT_EQ(name.ends_with("_total"), family["type"] == "COUNTER") << family;
    for (const auto& sample : family["metrics"]) {
      std::string labels;
      const json named = sample.value("labels", json::object());
      for (const auto& [label, value] : named.items()) {
        labels += label + "=" + value.get<std::string>() + ";";
      }
      const std::string text = sample["value"];
      std::size_t used = 0;
      values[name][labels] = std::stod(text, &used);
      EXPECT_EQ(used, text.size()) << name << " " << text;
    }
  }
  const std::map<std::string, std::string> protocols = {
      {"E1.31", "protocol=e131;"}, {"Art-Net", "protocol=artnet;"}, {"DDP", "protocol=ddp;"}};
  for (const auto& [protocol, labels] : protocols) {
    EXPECT_EQ(values["ggx_live_packets_received_total"][labels],
              status["packets"]["received"][protocol].get<double>())
        << protocol;
    EXPECT_EQ(values["ggx_live_sources"][labels], 1) << protocol;
    EXPECT_EQ(values["ggx_live_universes_held"][labels], 2) << protocol;
  }
  ASSERT_EQ(values["ggx_live_packets_dropped_total"].size(), status["packets"]["dropped"].size());
  for (const auto& [reason, count] : status["packets"]["dropped"].items()) {
    EXPECT_EQ(values["ggx_live_packets_dropped_total"]["reason=" + reason + ";"],
              count.get<double>())
        << reason;
  }
  const std::map<std::string, json> counters = {
      {"ggx_live_packets_used_total", status["packets"]["used"]},
      {"ggx_live_stream_terminated_packets_total", status["packets"]["stream_terminated"]},
      {"ggx_live_packets_lost_in_system_total", status["packets"]["lost_in_system"]},
      {"ggx_live_frames_received_total", status["frames"]["received"]},
      {"ggx_live_frames_sent_total", status["frames"]["sent"]},
      {"ggx_live_frames_dropped_total", status["frames"]["dropped"]},
      {"ggx_live_line_bytes_total", status["line_bytes"]},
  };
  for (const auto& [name, count] : counters) {
    EXPECT_EQ(values[name][""], count.get<double>()) << name;
  }
  EXPECT_EQ(values["ggx_live_frames_sent_total"][""], 3);
  EXPECT_EQ(values["ggx_live_port_up"][""], 1);
  EXPECT_EQ(values["ggx_live_build_info"]["version=" + status["version"].get<std::string>() + ";"],
            1);
  stopAndReadBoard();
}

/// A live page held open by a plain client that reads nothing after its start.
class HeldStream {
 public:
  explicit HeldStream(std::uint16_t port)
      : fd_(sendToPage(port, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
    if (fd_ < 0) return;
    std::string bytes;
    char chunk[4096];
    while (bytes.find("retry:") == std::string::npos) {
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    streaming_ = true;
  }
  ~HeldStream() {
    if (fd_ >= 0) close(fd_);
  }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;
  bool streaming() const { return streaming_; }

 private:
  int fd_;
  bool streaming_ = false;
};

TEST_F(WebE2eTest, APageTurnedAwayTriesAgainUntilItIsLive) {
  // Every live page the server keeps is taken: the browser's page gets 503.
  std::vector<std::unique_ptr<HeldStream>> taken;
  for (int i = 0; i < 16; ++i) {
    taken.push_back(std::make_unique<HeldStream>(httpPort));
    ASSERT_TRUE(taken.back()->streaming()) << "live page " << i + 1;
  }
  std::string why;
  auto page = openBrowser(why);
  if (!page) GTEST_SKIP() << "no browser: " << why;
  const auto lost = [](const json& sight) {
    return sight.value("connection", std::string()) == "connection lost: trying again";
  };
  ASSERT_TRUE(page->waitFor(lost, 30)) << page->output();

  // Room again: the page finds it by itself, however long it has been waiting.
  taken.clear();
  sendE131(pattern(2), "desk");
  const auto shown = page->waitFor(
      [](const json& sight) { return sight.value("connection", std::string()) == "live"; }, 60);
  ASSERT_TRUE(shown) << page->output();
  EXPECT_EQ(pictureOf(*shown), pattern(2));
  page->close();
  stopAndReadBoard();
}

TEST_F(WebE2eTest, AnswersGetAndHeadAndRefusesTheRest) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* contentType;
  };
  constexpr const char* kText = "text/plain; charset=utf-8";
  // Scale is tried at its upper limit, 16, and just outside the range at 0 and 17; "2x" shows that
  // a number with trailing text is refused and not cut short. A 405 must name the permitted
  // methods, and the other answers must carry no Allow header.
  const Case cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"GET", "/page.js", 200, "text/javascript; charset=utf-8"},
      {"GET", "/page.css", 200, "text/css; charset=utf-8"},
      {"GET", "/status.json", 200, "application/json"},
      {"GET", "/picture.png?scale=16", 200, "image/png"},
      {"GET", "/favicon.ico", 404, kText},
      {"GET", "/picture.png?scale=0", 400, kText},
      {"GET", "/picture.png?scale=17", 400, kText},
      {"GET", "/picture.png?scale=2x", 400, kText},
      {"POST", "/", 405, kText},
      {"PUT", "/status.json", 405, kText},
      {"DELETE", "/events", 405, kText},
  };
  for (const Case& each : cases) {
    const HttpAnswer answer = httpRequest(httpPort, each.method, each.target);
    EXPECT_EQ(answer.status, each.status) << each.method << " " << each.target;
    EXPECT_EQ(answer.header("content-type"), each.contentType) << each.method << " " << each.target;
    EXPECT_EQ(answer.header("allow"), each.status == 405 ? "GET, HEAD" : "")
        << each.method << " " << each.target;
  }
  std::string fault;
  // No traffic is sent in this test, so only the form is checked: 1536 by 512 pixels, each with
  // the exact colour its cell or seam demands.
  EXPECT_TRUE(displayFromPng(httpRequest(httpPort, "GET", "/picture.png?scale=16").body, 16, fault))
      << fault;
  EXPECT_NE(httpRequest(httpPort, "GET", "/").header("content-security-policy"), "");

  // HEAD: GET's headers, its length included, and no body.
  for (const char* target : {"/", "/page.js", "/picture.png"}) {
    // The length announced to HEAD is compared with the bytes GET delivered. For the picture this
    // needs an unchanged display between the two requests, which holds because nothing is being
    // sent.
    const HttpAnswer got = httpRequest(httpPort, "GET", target);
    const HttpAnswer head = httpRequest(httpPort, "HEAD", target);
    EXPECT_EQ(head.status, 200) << target;
    EXPECT_EQ(head.header("content-type"), got.header("content-type")) << target;
    EXPECT_EQ(head.header("content-length"), std::to_string(got.body.size())) << target;
    EXPECT_EQ(head.body, "") << target;
  }
  stopAndReadBoard();
}

}  // namespace
}  // namespace ggx::testing
