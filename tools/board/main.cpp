// ggx-board: a virtual PIXBOX board. It opens a pseudo-terminal, lets the
// driver write to its slave side as if it were the serial port, reads the
// PanelLink stream from the master side and keeps the four panel pictures.
// Around the pure board model this file holds only the operating-system
// work: the pseudo-terminal, signals, the live terminal view and the files.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "board/panel_stream_parser.h"
#include "common/display_png.h"
#include "config/settings.h"
#include "ggx_version.h"

namespace {

using ggx::board::BoardState;
using ggx::board::PanelMessage;
using ggx::board::PanelStreamParser;
using ggx::board::StepMeter;

constexpr const char* kUsage =
    "usage: ggx-board [options]\n"
    "A virtual PIXBOX board on a pseudo-terminal. Prints the slave path, then shows\n"
    "the 96x32 display live while a driver writes PanelLink messages to that path.\n"
    "\n"
    "  --write-config DIR   write DIR/pixbox.dat naming the board's port\n"
    "  --panels N           panel count written to pixbox.dat (4)\n"
    "  --f-delay MS         F_delay written to pixbox.dat (50)\n"
    "  --h-delay MS         H_delay written to pixbox.dat (50)\n"
    "  --v-delay MS         V_delay written to pixbox.dat (100)\n"
    "  --r-delay MS         R_delay written to pixbox.dat (0)\n"
    "  --snapshot FILE      write a PNG of the display at exit; a FILE holding %d\n"
    "                       (or %04d and the like) gets one PNG per step, numbered\n"
    "  --scale N            PNG pixels per display pixel (8; 1 gives 96x32)\n"
    "  --log FILE           one line per message: monotonic seconds, type, panels,\n"
    "                       payload length (\"Skipped - N\" lines for dropped bytes)\n"
    "  --idle-exit SECONDS  exit after so long without traffic\n"
    "  --exit-after N       exit after N messages\n"
    "  --render             draw the live view even when stdout is not a terminal\n"
    "  --no-render          never draw the live view\n"
    "  --print-final        print the final picture and status as plain text at exit\n"
    "  --help               show this text\n"
    "  --version            print the version\n";

struct Options {
  std::optional<std::string> configDir;
  int panels = 4;
  int fDelay = 50;
  int hDelay = 50;
  int vDelay = 100;
  int rDelay = 0;
  std::optional<std::string> snapshot;
  int scale = 8;
  std::optional<std::string> logFile;
  double idleExit = 0;
  long exitAfter = 0;
  std::optional<bool> render;
  bool printFinal = false;
  bool version = false;
};

bool readLong(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

bool readInt(const char* text, int& value) {
  long wide = 0;
  if (!readLong(text, wide) || wide < -1000000000L || wide > 1000000000L) return false;
  value = static_cast<int>(wide);
  return true;
}

bool readSeconds(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= 0 && std::isfinite(value);
}

// Gives an error text, empty when the options are good.
std::string parseOptions(int argc, char** argv, Options& options, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      help = true;
      return {};
    }
    if (name == "--version") {
      options.version = true;
      return {};
    }
    if (name == "--render") {
      options.render = true;
      continue;
    }
    if (name == "--no-render") {
      options.render = false;
      continue;
    }
    if (name == "--print-final") {
      options.printFinal = true;
      continue;
    }
    static const std::string kValueOptions[] = {
        "--write-config", "--panels", "--f-delay", "--h-delay",   "--v-delay",   "--r-delay",
        "--snapshot",     "--scale",  "--log",     "--idle-exit", "--exit-after"};
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
        std::end(kValueOptions)) {
      return "unknown option " + name;
    }
    if (i + 1 >= argc) return name + " needs a value";
    const char* value = argv[++i];
    bool good = true;
    if (name == "--write-config") {
      options.configDir = value;
    } else if (name == "--panels") {
      good = readInt(value, options.panels);
    } else if (name == "--f-delay") {
      good = readInt(value, options.fDelay);
    } else if (name == "--h-delay") {
      good = readInt(value, options.hDelay);
    } else if (name == "--v-delay") {
      good = readInt(value, options.vDelay);
    } else if (name == "--r-delay") {
      good = readInt(value, options.rDelay);
    } else if (name == "--snapshot") {
      options.snapshot = value;
    } else if (name == "--scale") {
      good = readInt(value, options.scale) && options.scale >= 1 && options.scale <= 64;
    } else if (name == "--log") {
      options.logFile = value;
    } else if (name == "--idle-exit") {
      good = readSeconds(value, options.idleExit);
    } else {
      good = readLong(value, options.exitAfter) && options.exitAfter >= 0;
    }
    if (!good) return "bad value for " + name + ": " + value;
  }
  return {};
}

// A snapshot name pattern holds one %d, optionally with a zero flag and a
// width (%04d); "%%" stands for a percent sign. It is expanded here rather
// than handed to printf, so any text is safe as a file name.
struct SnapshotName {
  std::string text;
  bool numbered = false;

  std::string forStep(std::uint64_t step) const {
    if (!numbered) return text;
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        name += text[i];
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '%') {
        name += '%';
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      const bool zeros = j < text.size() && text[j] == '0';
      std::size_t width = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        width = width * 10 + static_cast<std::size_t>(text[j++] - '0');
      std::string number = std::to_string(step);
      if (number.size() < std::min<std::size_t>(width, 20)) {
        number.insert(0, std::min<std::size_t>(width, 20) - number.size(), zeros ? '0' : ' ');
      }
      name += number;
      i = j;  // the 'd'
    }
    return name;
  }

  static std::optional<SnapshotName> parse(const std::string& text) {
    int conversions = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') continue;
      if (i + 1 < text.size() && text[i + 1] == '%') {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j >= text.size() || text[j] != 'd') return std::nullopt;
      ++conversions;
      i = j;
    }
    if (conversions > 1) return std::nullopt;
    return SnapshotName{text, conversions == 1};
  }
};

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The write end of the pipe the signal handler wakes the main loop through;
// a handler can reach nothing but a global.
int gSignalPipe = -1;

extern "C" void onSignal(int) {
  const int saved = errno;
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = write(gSignalPipe, &byte, 1);
  errno = saved;
}

// The pseudo-terminal. The board keeps a descriptor of the slave open all the
// time: otherwise, each time the driver closed the port, reads on the master
// would fail with EIO until someone opened the slave again.
class PseudoTerminal {
 public:
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  std::string open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return std::string("posix_openpt: ") + std::strerror(errno);
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return std::string("grantpt/unlockpt: ") + std::strerror(errno);
    }
    const char* name = ptsname(master_);
    if (name == nullptr) return std::string("ptsname: ") + std::strerror(errno);
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return slavePath_ + ": " + std::strerror(errno);
    // Raw from the start, so no byte is changed before the driver sets its
    // own line settings (a CR or LF in a payload must arrive as it was sent).
    termios raw{};
    if (tcgetattr(slave_, &raw) == 0) {
      cfmakeraw(&raw);
      cfsetispeed(&raw, B57600);
      cfsetospeed(&raw, B57600);
      tcsetattr(slave_, TCSANOW, &raw);
    }
    return {};
  }

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

std::string writeConfig(const std::string& dir, const std::string& slavePath,
                        const Options& options) {
  ggx::Settings settings;
  settings.portName = slavePath + ":";
  settings.panelCount = options.panels;
  settings.fDelay = options.fDelay;
  settings.hDelay = options.hDelay;
  settings.vDelay = options.vDelay;
  settings.rDelay = options.rDelay;
  const std::string path = dir + "/" + ggx::kSettingsFileName;
  // Written under another name first, so whoever waits for the file never
  // reads half of it.
  const std::string partial = path + ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << ggx::settingsFileText(settings);
    if (!file) return "cannot write " + partial;
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    return "cannot rename " + partial + ": " + std::strerror(errno);
  }
  return {};
}

// The live view: the picture and status drawn in place on the terminal.
// It redraws by moving the cursor back up over its own lines, so the final
// picture stays on the screen when the board ends.
class LiveView {
 public:
  explicit LiveView(bool active) : active_(active) {
    if (active_) std::fputs("\x1b[?25l\x1b[?7l", stdout);  // hide cursor, no line wrap
  }
  ~LiveView() { finish(); }

  bool active() const { return active_; }

  void draw(const std::vector<std::string>& picture, const std::vector<std::string>& status) {
    if (!active_) return;
    std::string out;
    if (drawn_ > 0) out += "\x1b[" + std::to_string(drawn_) + "F";
    for (const std::string& line : picture) out += "\x1b[33m" + line + "\x1b[0m\x1b[K\n";
    for (const std::string& line : status) out += line + "\x1b[K\n";
    drawn_ = static_cast<int>(picture.size() + status.size());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }

  void finish() {
    if (!active_) return;
    std::fputs("\x1b[0m\x1b[?7h\x1b[?25h", stdout);
    std::fflush(stdout);
    active_ = false;
  }

 private:
  bool active_;
  int drawn_ = 0;
};

int run(const Options& options) {
  std::optional<SnapshotName> snapshot;
  if (options.snapshot) {
    snapshot = SnapshotName::parse(*options.snapshot);
    if (!snapshot) {
      std::fprintf(stderr, "ggx-board: --snapshot: use at most one %%d (as in frame-%%04d.png)\n");
      return 2;
    }
    if (!ggx::tools::pngSupported()) {
      std::fprintf(stderr,
                   "ggx-board: --snapshot: this build has no PNG support (libpng was not found "
                   "when it was built); going on without snapshots\n");
      snapshot.reset();
    }
  }

  PseudoTerminal pty;
  if (const std::string error = pty.open(); !error.empty()) {
    std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
    return 1;
  }
  if (options.configDir) {
    if (const std::string error = writeConfig(*options.configDir, pty.slavePath(), options);
        !error.empty()) {
      std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
      return 1;
    }
  }

  std::FILE* log = nullptr;
  if (options.logFile) {
    log = std::fopen(options.logFile->c_str(), "w");
    if (log == nullptr) {
      std::fprintf(stderr, "ggx-board: cannot write %s: %s\n", options.logFile->c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  int signalPipe[2];
  if (pipe(signalPipe) != 0) {
    std::fprintf(stderr, "ggx-board: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  gSignalPipe = signalPipe[1];
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("%s\n", pty.slavePath().c_str());
  std::fflush(stdout);

  LiveView view(options.render.value_or(isatty(STDOUT_FILENO) == 1));
  BoardState board;
  StepMeter meter;
  PanelStreamParser parser;
  std::vector<PanelMessage> messages;
  std::vector<std::uint8_t> buffer(4096);

  const auto writeSnapshot = [&](std::uint64_t step) {
    if (!snapshot) return;
    const std::string error = ggx::tools::writeDisplayPng(
        snapshot->forStep(step), ggx::board::visibleFrame(board), options.scale);
    if (!error.empty()) std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
  };
  const auto drawView = [&] {
    view.draw(
        ggx::board::renderDisplay(board),
        ggx::board::renderStatus(board, meter, parser.skippedBytes(), parser.brokenMessages()));
  };

  constexpr double kRedrawSeconds = 0.04;
  double lastTraffic = monotonicSeconds();
  double lastDraw = 0;
  bool dirty = true;
  bool done = false;
  while (!done) {
    const double now = monotonicSeconds();
    if (view.active() && dirty && now - lastDraw >= kRedrawSeconds) {
      drawView();
      lastDraw = now;
      dirty = false;
    }
    double wait = -1;  // seconds; below 0 waits for traffic without end
    if (options.idleExit > 0) {
      wait = lastTraffic + options.idleExit - now;
      if (wait <= 0) break;
    }
    if (view.active() && dirty) {
      const double toDraw = std::max(0.0, lastDraw + kRedrawSeconds - now);
      wait = wait < 0 ? toDraw : std::min(wait, toDraw);
    }
    if (log != nullptr) std::fflush(log);

    pollfd fds[2] = {{pty.master(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    const int timeout = wait < 0 ? -1 : static_cast<int>(std::ceil(wait * 1000.0));
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "ggx-board: poll: %s\n", std::strerror(errno));
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) {
      // A hang-up without data would wake poll at once every time round.
      if (fds[0].revents != 0) usleep(10000);
      continue;
    }
    const ssize_t got = read(pty.master(), buffer.data(), buffer.size());
    if (got <= 0) {
      if (got < 0 && errno != EINTR && errno != EAGAIN) usleep(10000);
      continue;
    }
    const double arrived = monotonicSeconds();
    lastTraffic = arrived;
    messages.clear();
    parser.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)),
                messages);
    for (const PanelMessage& message : messages) {
      if (log != nullptr) {
        if (message.skippedBefore != 0) {
          std::fprintf(log, "%s\n",
                       ggx::board::skippedLogLine(arrived, message.skippedBefore).c_str());
        }
        std::fprintf(log, "%s\n", ggx::board::logLine(arrived, message).c_str());
      }
      if (meter.note(message, arrived) && snapshot && snapshot->numbered && meter.steps() > 1) {
        writeSnapshot(meter.steps() - 1);  // the step just finished
      }
      ggx::board::applyMessage(board, message);
      dirty = true;
      if (options.exitAfter > 0 &&
          board.messages >= static_cast<std::uint64_t>(options.exitAfter)) {
        done = true;
        break;
      }
    }
  }

  if (view.active()) drawView();
  view.finish();
  if (snapshot) writeSnapshot(meter.steps());
  if (options.printFinal) {
    for (const std::string& line : ggx::board::renderDisplay(board))
      std::printf("%s\n", line.c_str());
    for (const std::string& line :
         ggx::board::renderStatus(board, meter, parser.skippedBytes(), parser.brokenMessages())) {
      std::printf("%s\n", line.c_str());
    }
  }
  std::fflush(stdout);
  if (log != nullptr) std::fclose(log);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (const std::string error = parseOptions(argc, argv, options, help); !error.empty()) {
    std::fprintf(stderr, "ggx-board: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("ggx-board %s\n", ggx::kVersion);
    return 0;
  }
  return run(options);
}
