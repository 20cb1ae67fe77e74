// ggx-live-bench: ggx-live as a program between a sender on loopback and a
// pseudo-terminal read as the board's line, against its targets:
//   latency  a packet's arrival to the first byte of its frame on the port,
//            the line idle (target: median under 1 ms)
//   lag      40 frames a second into a 57600 baud line: how long after it
//            was sent a frame is complete on the panels (target: 99th
//            percentile at most two frame times of the line), and the share
//            of frames dropped
//   cpu      40 frames a second of a full RGB mapping (19 E1.31 universes
//            each): ggx-live's CPU time (target: under 2 % of a core)
//   sources  the receiving logic in this process: CPU per E1.31 packet of a
//            40 fps stream after 1, 100 and 10 000 source ids were seen
//            (target: within 2x of 1 source)
//   flood    200 000 valid E1.31 packets as fast as loopback takes them:
//            ggx-live's peak resident memory, during and after (target:
//            under 16 MB), and whether the panels show the last frame
//   settle   a change-only sender (one universe of six): its packet to the
//            first byte on the port (target: median under the settle time
//            plus 1 ms)
//   page-lag lag with --http, a live page that never reads and 300 idle
//            connections, against lag without them (target: p99 within the
//            lag target, frames shown within 5 % of the run without)
//   page-cpu cpu with --http and the page open in a headless chromium (or,
//            without chromium, a client reading the events), against cpu
//            without, both from the first frame to the last (target: under
//            1 % of a core more)
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/panel_stream_parser.h"
#include "link/protocol.h"
#include "mapping/matrix_mapping.h"
#include "live/live_receiver.h"
#include "live/packet_builders.h"
#include "process.h"
#include "support/loopback_sender.h"
#include "support/page_clients.h"

namespace {

using ggx::bench::now;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kE131Port = 25568;
constexpr std::uint16_t kArtNetPort = 26454;
constexpr std::uint16_t kDdpPort = 24048;
constexpr std::uint16_t kHttpPort = 28080;

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

/// Single-colour channels (96 x 32, horizontal from the top-left) whose panels
/// all carry `counter` in the first 16 pixels of their top row, over a
/// pattern that fills a realistic share of pixels.
Bytes counterChannels(int counter, bool allPanels) {
  Bytes channels(96 * 32, 0);
  for (int i = 0; i < 96 * 32; ++i) {
    if ((i * 7 + counter) % 5 == 0) channels[static_cast<std::size_t>(i)] = 255;
  }
  const int panels = allPanels ? 4 : 1;
  for (int panel = 0; panel < panels; ++panel) {
    const int top = panel >= 2 ? 16 : 0;
    const int left = panel % 2 == 1 ? 48 : 0;
    for (int bit = 0; bit < 16; ++bit) {
      channels[static_cast<std::size_t>(top * 96 + left + bit)] =
          (counter >> bit & 1) != 0 ? 255 : 0;
    }
  }
  return channels;
}

/// The counter a FrameLoad payload carries (bitmap bytes 0 and 1 go last).
int counterOf(const Bytes& payload) {
  return payload[95] | payload[94] << 8;
}

void sendDdpFrame(const ggx::kit::LoopbackSender& sender, const Bytes& channels) {
  for (std::size_t start = 0; start < channels.size(); start += 1440) {
    const std::size_t end = std::min(channels.size(), start + 1440);
    sender.send(kDdpPort,
                ggx::live::buildDdp(static_cast<std::uint32_t>(start),
                                    Bytes(channels.begin() + static_cast<std::ptrdiff_t>(start),
                                          channels.begin() + static_cast<std::ptrdiff_t>(end)),
                                    end == channels.size()));
  }
}

struct Run {
  ggx::bench::PseudoTerminal terminal;
  std::filesystem::path folder;
  ggx::bench::Child child;
  std::string outputPath;
};

bool startLive(Run& run, const std::string& live, const std::vector<std::string>& extra) {
  if (!run.terminal.ok()) return false;
  run.folder =
      std::filesystem::temp_directory_path() / ("ggx-live-bench." + std::to_string(getpid()));
  std::filesystem::create_directories(run.folder);
  std::ofstream(run.folder / "pixbox.dat")
      << run.terminal.slavePath() << ":\r\n4\r\n70\r\n50\r\n100\r\n0\r\n";
  std::vector<std::string> argv{live,
                                "--listen",
                                "127.0.0.1",
                                "--e131-port",
                                std::to_string(kE131Port),
                                "--artnet-port",
                                std::to_string(kArtNetPort),
                                "--ddp-port",
                                std::to_string(kDdpPort)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  run.outputPath = (run.folder / "live.out").string();
  run.child = ggx::bench::startChild(argv, run.folder.string(), run.outputPath);
  for (int i = 0; i < 200; ++i) {
    std::ifstream out(run.outputPath);
    std::stringstream text;
    text << out.rdbuf();
    if (text.str().find("mapping:") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "ggx-live did not start; its output is in %s\n", run.outputPath.c_str());
  return false;
}

std::string liveSummary(const Run& run) {
  std::ifstream out(run.outputPath);
  std::string line;
  std::string last;
  while (std::getline(out, line)) {
    if (line.rfind("stopped:", 0) == 0) last = line;
  }
  return last;
}

/// How long after a send its first byte comes on the port: the sending thread
/// calls sent() just before each send, while this thread reads the terminal.
class FirstByteTimes {
 public:
  /// Marks a send about to go out.
  void sent() {
    std::lock_guard lock(mutex_);
    pending_ = now();
  }

  /// Reads the terminal until the run ends, taking each first byte after a
  /// pending send as a sample, in seconds. The first send's sample is left
  /// out: it only shows that the sender does push.
  std::vector<double> readUntilEnd(const Run& run) {
    std::vector<double> samples;
    bool first = true;
    ggx::bench::readUntilEnd(run.terminal, run.child, 0,
                             [&](std::span<const std::uint8_t>, double at) {
                               std::lock_guard lock(mutex_);
                               if (!pending_) return;
                               if (!first) samples.push_back(at - *pending_);
                               first = false;
                               pending_.reset();
                             });
    return samples;
  }

 private:
  std::mutex mutex_;
  std::optional<double> pending_;
};
bool latency(const std::string& live) {
  Run run;
  if (!startLive(run, live, {})) return false;
  FirstByteTimes times;
  std::thread sender([&] {
    ggx::kit::LoopbackSender socket;
    for (int i = 0; i < 201; ++i) {
      const Bytes channels = counterChannels(i, false);
      // All but the pushing packet first, so the time taken is the last packet's.
      const Bytes head(channels.begin(), channels.begin() + 1440);
      const Bytes tail(channels.begin() + 1440, channels.end());
      socket.send(kDdpPort, ggx::live::buildDdp(0, head, false));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      times.sent();
      socket.send(kDdpPort, ggx::live::buildDdp(1440, tail, true));
      // Long enough for the line (as ggx-live counts it) to be idle again.
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    kill(run.child.pid, SIGTERM);
  });
  const std::vector<double> samples = times.readUntilEnd(run);
  sender.join();
  const double median = percentile(samples, 0.5) * 1000;
  const double p99 = percentile(samples, 0.99) * 1000;
  const bool pass = median < 1.0;
  std::printf(
      "latency  packet to first byte, line idle (%zu frames): median %.3f ms, p99 %.3f ms"
      "  target median < 1 ms  %s\n",
      samples.size(), median, p99, pass ? "PASS" : "FAIL");
  std::filesystem::remove_all(run.folder);
  return pass;
}

/// Who else is at ggx-live while it is measured: nobody (no status page), or
/// through --http the hostile clients of the tests (a live page that never
/// reads and 300 idle connections), or the page open in one browser.
enum class PageVisitors { None, Hostile, Browser };

/// The status page's visitors during one run: started once ggx-live listens,
/// gone when this ends.
class Visitors {
 public:
  /// Starts them; false, with the reason on standard error, when they cannot come.
  bool start(PageVisitors who, const std::filesystem::path& folder) {
    if (who == PageVisitors::Hostile) {
      hostile_ = std::make_unique<ggx::kit::HostilePageClients>(kHttpPort, 300);
      if (hostile_->failure().empty()) return true;
      std::fprintf(stderr, "the page's clients: %s\n", hostile_->failure().c_str());
      return false;
    }
    if (who != PageVisitors::Browser) return true;
    const std::string url = "http://127.0.0.1:" + std::to_string(kHttpPort) + "/";
    if (access(kChromium, X_OK) == 0) {
      std::filesystem::create_directories(folder / "chromium");
      browser_ = ggx::bench::startChild(
          {kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
           "--user-data-dir=" + (folder / "chromium").string(), url},
          folder.string(), (folder / "chromium.out").string(), true);
      what_ = "the page open in chromium";
    } else {
      reader_ = std::thread([this] { readEvents(); });
      what_ = "chromium missing: a client reading /events instead of a browser";
    }
    // The page is open once it holds the event stream; then a moment for its first events.
    for (int i = 0; i < 600 && established() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (established() == 0) {
      std::fprintf(stderr, "%s: no connection to the page within 30 s\n", what_.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
  }

  /// What came: "the page open in chromium", ...
  const std::string& what() const { return what_; }

  ~Visitors() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (browser_.pid > 0) ggx::bench::stopGroup(browser_);
  }

 private:
  static constexpr const char* kChromium = "/usr/bin/chromium";

  /// Established connections to the page's port on this machine.
  static int established() {
    std::ifstream table("/proc/net/tcp");
    int count = 0;
    for (std::string line; std::getline(table, line);) {
      // "0: 0100007F:6D60 0100007F:A2C4 01 ...": the local port, and 01 for ESTABLISHED.
      unsigned port = 0;
      unsigned state = 0;
      if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%*x %x", &port, &state) == 2 &&
          port == kHttpPort && state == 1) {
        ++count;
      }
    }
    return count;
  }

  /// Reads the live events as a page does, until the end of the run.
  void readEvents() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kHttpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
      char chunk[4096];
      while (!stopping_) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) == 1 && recv(fd, chunk, sizeof chunk, 0) <= 0) break;
      }
    }
    close(fd);
  }

  std::unique_ptr<ggx::kit::HostilePageClients> hostile_;
  ggx::bench::Child browser_;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::string what_;
};

/// ggx-live's options for a run with `who` at the page.
std::vector<std::string> pageOptions(PageVisitors who) {
  if (who == PageVisitors::None) return {};
  return {"--http", "127.0.0.1:" + std::to_string(kHttpPort)};
}

struct LagFigures {
  int frames = 0;
  int shown = 0;
  double frameTime = 0;  ///< one whole frame on the line, seconds
  double median = 0;
  double p99 = 0;
  std::string summary;  ///< ggx-live's closing line

  bool holds() const { return shown > 0 && p99 <= 2 * frameTime; }
  double dropped() const { return 100.0 * (frames - shown) / frames; }
};

/// 40 frames a second into a 57600 baud line; nothing when the run failed.
std::optional<LagFigures> measureLag(const std::string& live, PageVisitors who) {
  Run run;
  if (!startLive(run, live, pageOptions(who))) return std::nullopt;
  Visitors visitors;
  if (!visitors.start(who, run.folder)) {
    kill(run.child.pid, SIGTERM);
    ggx::bench::finishChild(run.child);
    return std::nullopt;
  }
  LagFigures figures;
  figures.frames = 400;  // 10 s at 40 frames a second
  std::vector<double> sent(static_cast<std::size_t>(figures.frames), 0);
  std::atomic<int> sentCount{0};
  std::thread sender([&] {
    ggx::kit::LoopbackSender socket;
    const double start = now();
    for (int i = 0; i < figures.frames; ++i) {
      std::this_thread::sleep_for(
          std::chrono::duration<double>(std::max(0.0, start + i / 40.0 - now())));
      sent[static_cast<std::size_t>(i)] = now();
      sentCount = i + 1;
      sendDdpFrame(socket, counterChannels(i, true));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(run.child.pid, SIGTERM);
  });
  ggx::board::PanelStreamParser parser;
  std::vector<double> lags;
  std::size_t frameBytes = 0;
  std::size_t bytesSinceFrame = 0;
  ggx::bench::readUntilEnd(run.terminal, run.child, 57600,
                           [&](std::span<const std::uint8_t> bytes, double at) {
                             bytesSinceFrame += bytes.size();
                             for (const auto& message : parser.feed(bytes)) {
                               // Panel 2's message ends a whole frame (panels go 3, 1, 4, 2).
                               if (message.panels != 0x10 || message.payload.size() != 96) continue;
                               const int counter = counterOf(message.payload);
                               if (counter >= sentCount) continue;
                               lags.push_back(at - sent[static_cast<std::size_t>(counter)]);
                               frameBytes = std::max(frameBytes, bytesSinceFrame);
                               bytesSinceFrame = 0;
                               ++figures.shown;
                             }
                           });
  sender.join();
  figures.frameTime = static_cast<double>(frameBytes) / 5760.0;
  figures.median = percentile(lags, 0.5);
  figures.p99 = percentile(lags, 0.99);
  figures.summary = liveSummary(run);
  std::filesystem::remove_all(run.folder);
  return figures;
}

/// "shown 146 (64 % dropped); ... lag median 82.4 ms, p99 95.9 ms (1.40 frame times)"
std::string lagText(const LagFigures& figures) {
  char text[256];
  std::snprintf(text, sizeof text,
                "shown %d (%.0f %% dropped); a frame on the line %.1f ms; lag median %.1f ms, "
                "p99 %.1f ms (%.2f frame times)",
                figures.shown, figures.dropped(), figures.frameTime * 1000, figures.median * 1000,
                figures.p99 * 1000, figures.frameTime > 0 ? figures.p99 / figures.frameTime : 0.0);
  return text;
}

bool lag(const std::string& live) {
  const auto figures = measureLag(live, PageVisitors::None);
  if (!figures) return false;
  std::printf("lag      40 fps into 57600 baud, %d frames: %s  target p99 <= 2 frame times  %s\n",
              figures->frames, lagText(*figures).c_str(), figures->holds() ? "PASS" : "FAIL");
  std::printf("         ggx-live: %s\n", figures->summary.c_str());
  return figures->holds();
}

bool pageLag(const std::string& live) {
  const auto alone = measureLag(live, PageVisitors::None);
  const auto visited = measureLag(live, PageVisitors::Hostile);
  if (!alone || !visited) return false;
  // Frames shown within 5 % of the run without the page's clients.
  const bool shownAsAlone = visited->shown >= alone->shown * 0.95;
  const bool pass = visited->holds() && shownAsAlone;
  std::printf("page-lag without the page:             %s\n", lagText(*alone).c_str());
  std::printf("         ggx-live: %s\n", alone->summary.c_str());
  std::printf(
      "page-lag with a never-reading page and 300 idle connections: %s\n"
      "         target p99 <= 2 frame times, shown >= 95 %% of without (%.1f %%)  %s\n",
      lagText(*visited).c_str(), alone->shown > 0 ? 100.0 * visited->shown / alone->shown : 0.0,
      pass ? "PASS" : "FAIL");
  std::printf("         ggx-live: %s\n", visited->summary.c_str());
  return pass;
}

/// Sends `frames` frames of a full RGB mapping (19 E1.31 universes of 510
/// channels each) at 40 a second.
void sendRgbFrames(int frames) {
  ggx::kit::LoopbackSender socket;
  const double start = now();
  std::uint8_t sequence = 0;
  for (int i = 0; i < frames; ++i) {
    std::this_thread::sleep_for(
        std::chrono::duration<double>(std::max(0.0, start + i / 40.0 - now())));
    Bytes channels(96 * 32 * 3, 0);
    for (std::size_t c = 0; c < channels.size(); ++c) {
      channels[c] = static_cast<std::uint8_t>((c * 13 + static_cast<std::size_t>(i) * 7) & 0xFF);
    }
    for (int universe = 0; universe * 510 < static_cast<int>(channels.size()); ++universe) {
      const auto from = static_cast<std::size_t>(universe) * 510;
      const auto to = std::min(channels.size(), from + 510);
      ggx::live::E131Fields fields;
      fields.universe = static_cast<std::uint16_t>(universe + 1);
      fields.sequence = sequence;
      socket.send(
          kE131Port,
          ggx::live::buildE131(fields, Bytes(channels.begin() + static_cast<std::ptrdiff_t>(from),
                                             channels.begin() + static_cast<std::ptrdiff_t>(to))));
    }
    ++sequence;
  }
}

bool cpu(const std::string& live) {
  Run run;
  if (!startLive(run, live, {"--channels-per-pixel", "3"})) return false;
  constexpr int kFrames = 400;
  std::thread sender([&] {
    sendRgbFrames(kFrames);
    kill(run.child.pid, SIGTERM);
  });
  const auto cost = ggx::bench::readUntilEnd(run.terminal, run.child, 57600,
                                             [](std::span<const std::uint8_t>, double) {});
  sender.join();
  const double share = 100 * (cost.userSeconds + cost.systemSeconds) / cost.wallSeconds;
  const bool pass = share < 2.0;
  std::printf(
      "cpu      40 fps of 19 RGB universes for %.1f s: %.2f %% of a core (user %.3f s, "
      "system %.3f s)  target < 2 %%  %s\n",
      cost.wallSeconds, share, cost.userSeconds, cost.systemSeconds, pass ? "PASS" : "FAIL");
  std::printf("         ggx-live: %s\n", liveSummary(run).c_str());
  std::filesystem::remove_all(run.folder);
  return pass;
}

struct CpuFigures {
  double seconds = 0;  ///< ggx-live's CPU time while the frames came
  double wall = 0;
  std::string visitors;
  std::string summary;

  double share() const { return 100 * seconds / wall; }
};

/// The cpu run with `who` at the page, timed from the first frame sent to the
/// last (the browser's start left out); nothing when the run failed.
std::optional<CpuFigures> measureCpu(const std::string& live, PageVisitors who) {
  Run run;
  std::vector<std::string> options{"--channels-per-pixel", "3"};
  for (auto& option : pageOptions(who)) options.push_back(std::move(option));
  if (!startLive(run, live, options)) return std::nullopt;
  CpuFigures figures;
  std::optional<Visitors> visitors(std::in_place);
  bool came = true;
  std::thread sender([&] {
    came = visitors->start(who, run.folder);
    if (came) {
      figures.visitors = visitors->what();
      const double cpuBefore = ggx::bench::cpuSecondsOf(run.child.pid);
      const double start = now();
      sendRgbFrames(800);  // 20 s: the figure is read to the microsecond, the run is short
      figures.seconds = ggx::bench::cpuSecondsOf(run.child.pid) - cpuBefore;
      figures.wall = now() - start;
      came = cpuBefore >= 0 && figures.seconds >= 0;
    }
    visitors.reset();
    kill(run.child.pid, SIGTERM);
  });
  ggx::bench::readUntilEnd(run.terminal, run.child, 57600,
                           [](std::span<const std::uint8_t>, double) {});
  sender.join();
  figures.summary = liveSummary(run);
  std::filesystem::remove_all(run.folder);
  if (!came) return std::nullopt;
  return figures;
}

bool pageCpu(const std::string& live) {
  const auto alone = measureCpu(live, PageVisitors::None);
  const auto visited = measureCpu(live, PageVisitors::Browser);
  if (!alone || !visited) return false;
  const double more = visited->share() - alone->share();
  const bool pass = more < 1.0;
  std::printf(
      "page-cpu 40 fps of 19 RGB universes for %.1f s, without the page: %.2f %% of a core "
      "(%.3f s)\n",
      alone->wall, alone->share(), alone->seconds);
  std::printf("         ggx-live: %s\n", alone->summary.c_str());
  std::printf(
      "page-cpu with --http and %s, %.1f s: %.2f %% of a core (%.3f s); %+.2f %% of a core  "
      "target < 1 %% more  %s\n",
      visited->visitors.c_str(), visited->wall, visited->share(), visited->seconds, more,
      pass ? "PASS" : "FAIL");
  std::printf("         ggx-live: %s\n", visited->summary.c_str());
  return pass;
}

/// CPU seconds this thread has used.
double threadCpuSeconds() {
  timespec spec{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
  return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) * 1e-9;
}

bool sources(const std::string&) {
  // Six single-colour universes from one desk at 40 fps, 3 s of it, after
  // `seen` other source ids sent one packet each within the last second.
  const auto perPacket = [](int seen) {
    ggx::live::LiveOptions options;
    ggx::live::LiveReceiver receiver(options, [](const ggx::Ipv4Address&) {
      return ggx::Ipv4Address{127, 0, 0, 1};
    });
    const auto noReply = [](const ggx::live::Reply&) {};
    const auto noLog = [](const std::string&) {};
    ggx::ReceivedDatagram datagram;
    datagram.localPort = ggx::live::kE131Port;
    double at = 10.0;
    for (int i = 0; i < seen; ++i) {
      ggx::live::E131Fields fields;
      fields.cid = {0xEE, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      fields.universe = static_cast<std::uint16_t>(1 + i % 6);
      datagram.bytes = ggx::live::buildE131(fields, Bytes(512, 0));
      receiver.receive(datagram, at + i * (1.0 / (seen + 1.0)), noReply, noLog);
    }
    at += 1.0;
    std::vector<Bytes> packets;
    for (int universe = 1; universe <= 6; ++universe) {
      ggx::live::E131Fields fields;
      fields.priority = 150;
      fields.universe = static_cast<std::uint16_t>(universe);
      packets.push_back(ggx::live::buildE131(fields, Bytes(512, 200)));
    }
    constexpr int kFrames = 120;
    const double start = threadCpuSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
      for (auto& packet : packets) {
        packet[111] = static_cast<std::uint8_t>(frame);
        datagram.bytes = packet;
        receiver.receive(datagram, at, noReply, noLog);
        receiver.tick(at, noLog);
      }
      at += 0.025;
    }
    return (threadCpuSeconds() - start) / (kFrames * 6.0);
  };
  const double one = perPacket(1);
  bool pass = true;
  for (const int seen : {1, 100, 10000}) {
    const double cost = perPacket(seen);
    const bool flat = cost <= 2 * one;
    pass = pass && flat;
    std::printf("sources  %5d source ids seen: %.2f us a packet (%.2fx of 1 source)\n", seen,
                cost * 1e6, cost / one);
  }
  std::printf("sources  target within 2x of 1 source  %s\n", pass ? "PASS" : "FAIL");
  return pass;
}

/// The resident and the peak resident memory of a process, in kilobytes.
std::pair<long, long> residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long rss = 0;
  long peak = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
  }
  return {rss, peak};
}

double megabytes(long kilobytes) {
  return static_cast<double>(kilobytes) / 1024.0;
}

bool flood(const std::string& live) {
  Run run;
  if (!startLive(run, live, {})) return false;
  constexpr int kPackets = 200000;
  long before = 0;
  long peakDuring = 0;
  long after = 0;
  std::thread sender([&] {
    ggx::kit::LoopbackSender socket;
    before = residentKilobytes(run.child.pid).first;
    std::uint8_t sequence = 0;
    for (int i = 0; i < kPackets; ++i) {
      ggx::live::E131Fields fields;
      fields.universe = static_cast<std::uint16_t>(1 + i % 6);
      fields.sequence = sequence++;
      socket.send(kE131Port, ggx::live::buildE131(fields, Bytes(512, i % 2 == 0 ? 255 : 0)));
      if (i % 5000 == 0) peakDuring = std::max(peakDuring, residentKilobytes(run.child.pid).second);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto [rss, peak] = residentKilobytes(run.child.pid);
    after = rss;
    peakDuring = std::max(peakDuring, peak);
    kill(run.child.pid, SIGTERM);
  });
  ggx::bench::readUntilEnd(run.terminal, run.child, 57600,
                           [](std::span<const std::uint8_t>, double) {});
  sender.join();
  const bool pass = peakDuring < 16 * 1024 && after < 16 * 1024;
  std::printf(
      "flood    %d valid E1.31 packets: resident %.1f MB before, peak %.1f MB, %.1f MB 2 s after"
      "  target under 16 MB  %s\n",
      kPackets, megabytes(before), megabytes(peakDuring), megabytes(after), pass ? "PASS" : "FAIL");
  std::printf("         ggx-live: %s\n", liveSummary(run).c_str());
  std::filesystem::remove_all(run.folder);
  return pass;
}

bool settle(const std::string& live) {
  Run run;
  if (!startLive(run, live, {})) return false;
  FirstByteTimes times;
  std::thread sender([&] {
    ggx::kit::LoopbackSender socket;
    for (int i = 0; i < 101; ++i) {
      // Universe 1 holds the counter of panel 1; the other five never change.
      const Bytes channels = counterChannels(i, false);
      ggx::live::E131Fields fields;
      fields.sequence = static_cast<std::uint8_t>(i);
      times.sent();
      socket.send(kE131Port,
                  ggx::live::buildE131(fields, Bytes(channels.begin(), channels.begin() + 512)));
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    kill(run.child.pid, SIGTERM);
  });
  const std::vector<double> samples = times.readUntilEnd(run);
  sender.join();
  const double median = percentile(samples, 0.5) * 1000;
  const double p99 = percentile(samples, 0.99) * 1000;
  const double target = ggx::live::kMinSettle * 1000 + 1;  // it sends one universe: nothing to learn
  const bool pass = median < target;
  std::printf(
      "settle   change-only sender, its packet to the first byte (%zu frames): median %.3f ms, "
      "p99 %.3f ms  target median < %.0f ms  %s\n",
      samples.size(), median, p99, target, pass ? "PASS" : "FAIL");
  std::filesystem::remove_all(run.folder);
  return pass;
}

/// Single-colour channels of a checkerboard; `odd` swaps it, so that each
/// channel of the next frame differs and a panel mixed from two is neither.
Bytes checkerboardChannels(bool odd) {
  Bytes channels(96 * 32, 0);
  for (int i = 0; i < 96 * 32; ++i) {
    if ((i % 96 + i / 96) % 2 == (odd ? 1 : 0)) channels[static_cast<std::size_t>(i)] = 255;
  }
  return channels;
}

/// A sender that spaces a frame's six universes 10 ms apart: no picture on
/// the port may mix two frames. Every FrameLoad is checked to be one frame's.
bool paced(const std::string& live) {
  Run run;
  if (!startLive(run, live, {"--protocols", "e131"})) return false;
  std::thread sender([&] {
    ggx::kit::LoopbackSender socket;
    std::uint8_t sequence = 0;
    for (int frame = 0; frame < 40; ++frame) {
      const Bytes channels = checkerboardChannels(frame % 2 == 1);
      for (int universe = 1; universe <= 6; ++universe) {
        ggx::live::E131Fields fields;
        fields.universe = static_cast<std::uint16_t>(universe);
        fields.sequence = sequence++;
        const auto from = channels.begin() + (universe - 1) * 512;
        socket.send(kE131Port, ggx::live::buildE131(fields, Bytes(from, from + 512)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(run.child.pid, SIGTERM);
  });
  // The panels' payloads of both checkerboards, as the board receives them.
  std::vector<Bytes> whole;
  for (const bool odd : {false, true}) {
    const ggx::DisplayFrame picture =
        ggx::mapChannels(ggx::MatrixMapping{}, checkerboardChannels(odd));
    for (int panel = 1; panel <= 4; ++panel) {
      ggx::MessageBuffer bytes;
      ggx::appendFrameLoad(bytes, panel, picture.panel(panel));
      whole.push_back(ggx::board::PanelStreamParser().feed(bytes).at(0).payload);
    }
  }
  ggx::board::PanelStreamParser parser;
  int frameLoads = 0;
  int mixed = 0;
  ggx::bench::readUntilEnd(run.terminal, run.child, 0,
                           [&](std::span<const std::uint8_t> bytes, double) {
                             for (const auto& message : parser.feed(bytes)) {
                               if (message.type != ggx::board::MessageType::FrameLoad) continue;
                               ++frameLoads;
                               if (std::find(whole.begin(), whole.end(), message.payload) ==
                                   whole.end()) {
                                 ++mixed;
                               }
                             }
                           });
  sender.join();
  const bool pass = frameLoads > 0 && mixed == 0;
  std::printf(
      "paced    six universes 10 ms apart, 40 frames: %d FrameLoads on the port, %d mixed from "
      "two frames  target 0 mixed  %s\n",
      frameLoads, mixed, pass ? "PASS" : "FAIL");
  std::filesystem::remove_all(run.folder);
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  std::string live;
  std::vector<std::string> parts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--live" && i + 1 < argc) {
      live = argv[++i];
    } else if (arg == "--help") {
      std::puts(
          "usage: ggx-live-bench --live PATH [latency] [lag] [cpu] [sources] [flood] [settle] "
          "[page-lag] [page-cpu] [paced]");
      return 0;
    } else {
      parts.push_back(arg);
    }
  }
  if (live.empty()) {
    std::fputs("ggx-live-bench: --live PATH is needed\n", stderr);
    return 2;
  }
  if (parts.empty()) {
    parts = {"latency", "lag",      "cpu",      "sources", "flood",
             "settle",  "page-lag", "page-cpu", "paced"};
  }
  bool pass = true;
  for (const auto& part : parts) {
    if (part == "latency")
      pass = latency(live) && pass;
    else if (part == "lag")
      pass = lag(live) && pass;
    else if (part == "cpu")
      pass = cpu(live) && pass;
    else if (part == "sources")
      pass = sources(live) && pass;
    else if (part == "flood")
      pass = flood(live) && pass;
    else if (part == "settle")
      pass = settle(live) && pass;
    else if (part == "page-lag")
      pass = pageLag(live) && pass;
    else if (part == "page-cpu")
      pass = pageCpu(live) && pass;
    else if (part == "paced")
      pass = paced(live) && pass;
    else {
      std::fprintf(stderr, "ggx-live-bench: unknown part %s\n", part.c_str());
      return 2;
    }
  }
  return pass ? 0 : 1;
}
