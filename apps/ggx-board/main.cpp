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
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "board/panel_stream_parser.h"
#include "board/serial_line.h"
#include "board_options.h"
#include "config/settings.h"
#include "ggx_version.h"
#include "imports/display_png.h"
#include "imports/sequence_info.h"
#include "platform/posix/monotonic_seconds.h"
#include "platform/posix/pseudo_terminal.h"

namespace {

using ggx::board::BoardOptions;
using ggx::board::BoardState;
using ggx::board::kBitsPerByte;
using ggx::board::PanelMessage;
using ggx::board::PanelStreamParser;
using ggx::board::SerialLine;
using ggx::board::StepMeter;
using ggx::kit::monotonicSeconds;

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

// The write end of the pipe the signal handler wakes the main loop through;
// a handler can reach nothing but a global.
int gSignalPipe = -1;

extern "C" void onSignal(int) {
  const int saved = errno;
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = write(gSignalPipe, &byte, 1);
  errno = saved;
}

// The line speed a real board runs at, on the pseudo-terminal's settings.
void setBoardSpeed(int slave) {
  termios settings{};
  if (tcgetattr(slave, &settings) == 0) {
    cfsetispeed(&settings, B57600);
    cfsetospeed(&settings, B57600);
    tcsetattr(slave, TCSANOW, &settings);
  }
}

// The pixbox.dat the board writes for the driver. It never replaces a file
// it did not write unless forced, and then keeps that file as pixbox.dat.bak;
// when the board ends it removes its own file (unless someone has changed it
// since) and puts the kept one back, so the next ggx does not go looking for
// a pseudo-terminal that is gone.
class BoardConfigFile {
 public:
  ~BoardConfigFile() { restore(); }

  std::string write(const std::string& dir, const std::string& slavePath,
                    const BoardOptions& options) {
    ggx::Settings settings;
    settings.portName = slavePath + ":";
    settings.panelCount = options.panels;
    settings.fDelay = options.fDelay.value_or(ggx::seq::suggestedFDelay(options.panels));
    settings.hDelay = options.hDelay;
    settings.vDelay = options.vDelay;
    settings.rDelay = options.rDelay;
    const std::string path = dir + "/" + ggx::kSettingsFileName;
    const std::string backup = path + ".bak";
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      if (!options.force) {
        return path +
               " is there already; the board does not replace it. Use another folder, "
               "or --force to replace it (it is kept as " +
               ggx::kSettingsFileName + ".bak and put back when the board ends)";
      }
      if (std::filesystem::exists(backup, error)) {
        return backup +
               " is there already (left by an earlier board?): move it away, "
               "it may hold the settings for the real panels";
      }
      if (std::rename(path.c_str(), backup.c_str()) != 0) {
        return "cannot keep " + path + " as " + backup + ": " + std::strerror(errno);
      }
      backup_ = backup;
    }
    path_ = path;
    text_ = ggx::settingsFileText(settings);
    // Written under another name first, so whoever waits for the file never
    // reads half of it.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) return "cannot write " + partial + ": " + std::strerror(errno);
    const bool written =
        std::fwrite(text_.data(), 1, text_.size(), file) == text_.size() && std::fflush(file) == 0;
    const int reason = errno;
    if (std::fclose(file) != 0 || !written) {
      std::remove(partial.c_str());
      return "cannot write " + partial + ": " + std::strerror(written ? errno : reason);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      std::remove(partial.c_str());
      return "cannot rename " + partial + ": " + why;
    }
    written_ = true;
    return {};
  }

  // Removes the board's file and puts back the one it replaced.
  void restore() {
    if (written_) {
      std::ifstream file(path_, std::ios::binary);
      std::stringstream now;
      now << file.rdbuf();
      if (file && now.str() == text_) std::remove(path_.c_str());
      written_ = false;
    }
    if (!backup_.empty()) {
      std::error_code error;
      if (!std::filesystem::exists(path_, error)) {
        std::rename(backup_.c_str(), path_.c_str());
      } else {
        std::fprintf(stderr, "ggx-board: %s was changed while the board ran; the old one is %s\n",
                     path_.c_str(), backup_.c_str());
      }
      backup_.clear();
    }
  }

 private:
  std::string path_;
  std::string backup_;
  std::string text_;
  bool written_ = false;
};

// Whether a snapshot can be written at `path`: tried at start, so that a
// wrong folder is found before the run rather than after it. A file that was
// not there before is removed again.
std::string checkWritable(const std::string& path) {
  std::error_code error;
  const bool existed = std::filesystem::exists(path, error);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
  std::fclose(file);
  if (!existed) std::remove(path.c_str());
  return {};
}

// The columns of the terminal on standard output; 0 when unknown.
int terminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The bytes the driver has written that the board has not yet taken; the
// pseudo-terminal reports at most its line buffer (4095 bytes on Linux).
std::size_t bytesWaiting(int fd) {
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

// The live view: the picture and status drawn in place on the terminal.
// It redraws by moving the cursor back up over its own lines, so the final
// picture stays on the screen when the board ends. On a terminal narrower
// than the full view it says so once and draws the compact view instead.
class LiveView {
 public:
  explicit LiveView(bool active) : active_(active) {
    if (active_) std::fputs("\x1b[?25l\x1b[?7l", stdout);  // hide cursor, no line wrap
  }
  ~LiveView() { finish(); }

  bool active() const { return active_; }

  void draw(const BoardState& board, const std::vector<std::string>& status) {
    if (!active_) return;
    const int columns = terminalColumns();
    const bool compact = columns > 0 && columns < ggx::board::kDisplayViewColumns;
    std::string out;
    if (drawn_ > 0) out += "\x1b[" + std::to_string(drawn_) + "F";
    if (compact && !warned_) {
      // Said once, above the view, where it stays.
      out += "ggx-board: " + std::to_string(columns) + " columns; the full view needs " +
             std::to_string(ggx::board::kDisplayViewColumns) + ", so it is drawn at half width\n";
      warned_ = true;
    }
    const std::vector<std::string> picture =
        compact ? ggx::board::renderCompactDisplay(board) : ggx::board::renderDisplay(board);
    for (const std::string& line : picture) out += "\x1b[33m" + line + "\x1b[0m\x1b[K\n";
    drawn_ = static_cast<int>(picture.size());
    // Lines are not wrapped by the terminal (the redraw counts them), so long
    // status lines are folded here, after a comma where there is one.
    for (std::string line : status) {
      while (columns > 10 && line.size() > static_cast<std::size_t>(columns)) {
        std::size_t cut = line.rfind(", ", static_cast<std::size_t>(columns) - 1);
        cut = cut == std::string::npos || cut == 0 ? static_cast<std::size_t>(columns) : cut + 1;
        out += line.substr(0, cut) + "\x1b[K\n";
        line = "  " + line.substr(cut + (line[cut] == ' ' ? 1 : 0));
        ++drawn_;
      }
      out += line + "\x1b[K\n";
      ++drawn_;
    }
    out += "\x1b[J";  // a status that took more lines before leaves none behind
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
  bool warned_ = false;
  int drawn_ = 0;
};

int run(const BoardOptions& options) {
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
    } else if (const std::string error = checkWritable(snapshot->forStep(1)); !error.empty()) {
      std::fprintf(stderr, "ggx-board: --snapshot: %s\n", error.c_str());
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
  const auto closeLog = [&] {
    if (log != nullptr) std::fclose(log);
    log = nullptr;
  };

  ggx::kit::PseudoTerminal pty;
  if (const std::string& error = pty.error(); !pty.ok()) {
    std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
    closeLog();
    return 1;
  }
  setBoardSpeed(pty.slave());
  int signalPipe[2];
  if (pipe(signalPipe) != 0) {
    std::fprintf(stderr, "ggx-board: pipe: %s\n", std::strerror(errno));
    closeLog();
    return 1;
  }
  fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  gSignalPipe = signalPipe[1];
  // The handlers are in place before pixbox.dat is written, so a signal
  // always lets the board remove it again.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  BoardConfigFile config;
  if (options.configDir) {
    if (const std::string error = config.write(*options.configDir, pty.slavePath(), options);
        !error.empty()) {
      std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
      closeLog();
      return 1;
    }
  }

  std::printf("%s\n", pty.slavePath().c_str());
  std::fflush(stdout);

  LiveView view(options.render.value_or(isatty(STDOUT_FILENO) == 1));
  BoardState board;
  StepMeter meter;
  PanelStreamParser parser;
  SerialLine line(options.baud);
  std::vector<PanelMessage> messages;
  std::vector<std::uint8_t> buffer(4096);
  bool snapshotFailed = false;

  const auto writeSnapshot = [&](std::uint64_t step) {
    if (!snapshot) return;
    const std::string error = ggx::tools::writeDisplayPng(
        snapshot->forStep(step), ggx::board::visibleFrame(board), options.scale);
    if (!error.empty()) {
      std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
      snapshotFailed = true;
    }
  };
  const auto status = [&] {
    return ggx::board::renderStatus(board, meter, parser.skippedBytes(), parser.brokenMessages(),
                                    {options.baud, bytesWaiting(pty.master())});
  };

  // While the line is busy the board wakes when this much more has been
  // carried (about 2 ms of it), not for every byte; the times it reports are
  // worked out byte by byte all the same.
  const std::size_t wakeBytes =
      std::max<std::size_t>(1, static_cast<std::size_t>(options.baud / kBitsPerByte / 500));
  constexpr double kRedrawSeconds = 0.04;
  double lastTraffic = monotonicSeconds();
  double lastDraw = 0;
  bool dirty = true;
  bool done = false;
  while (!done) {
    double now = monotonicSeconds();
    if (view.active() && dirty && now - lastDraw >= kRedrawSeconds) {
      view.draw(board, status());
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

    // Bytes waiting keep the line busy; then the board sleeps until the line
    // has carried the next of them instead of waiting for the terminal.
    std::size_t waiting = 0;
    if (line.busy()) {
      waiting = bytesWaiting(pty.master());
      if (waiting == 0) line.take(0, now, false);  // nothing left: the line is idle
      const std::size_t due = std::min(line.carried(now), waiting);
      if (waiting > 0 && due < std::min(waiting, wakeBytes)) {
        const double toCarry = line.carriedAt(std::min(waiting, wakeBytes)) - now;
        wait = wait < 0 ? toCarry : std::min(wait, toCarry);
      }
    }
    const bool readable = line.busy() && waiting > 0 &&
                          std::min(line.carried(now), waiting) >= std::min(waiting, wakeBytes);
    if (!readable) {
      pollfd fds[2] = {{signalPipe[0], POLLIN, 0},
                       {pty.master(), static_cast<short>(line.busy() ? 0 : POLLIN), 0}};
      const int timeout = wait < 0 ? -1 : static_cast<int>(std::ceil(std::max(0.0, wait) * 1000.0));
      const int ready = poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "ggx-board: poll: %s\n", std::strerror(errno));
        break;
      }
      if (fds[0].revents != 0) break;
      now = monotonicSeconds();
      if (!line.busy()) {
        if ((fds[1].revents & POLLIN) == 0) {
          // A hang-up without data would wake poll at once every time round.
          if (fds[1].revents != 0) usleep(10000);
          continue;
        }
        line.bytesWaiting(now);
      }
      continue;  // round again: the line decides how much may be read
    }

    const std::size_t wanted = std::min({line.carried(now), waiting, buffer.size()});
    const ssize_t got = read(pty.master(), buffer.data(), wanted);
    if (got <= 0) {
      line.take(0, now, false);
      if (got < 0 && errno != EINTR && errno != EAGAIN) usleep(10000);
      continue;
    }
    const auto taken = static_cast<std::size_t>(got);
    line.take(taken, now, taken < waiting);
    lastTraffic = now;
    messages.clear();
    parser.feed(std::span<const std::uint8_t>(buffer.data(), taken), messages);
    for (const PanelMessage& message : messages) {
      const double complete = line.completeAt(message.lastByte);
      if (log != nullptr) {
        if (message.skippedBefore != 0) {
          std::fprintf(log, "%s\n",
                       ggx::board::skippedLogLine(complete, message.skippedBefore).c_str());
        }
        std::fprintf(log, "%s\n", ggx::board::logLine(complete, message).c_str());
      }
      if (meter.note(message, complete) && snapshot && snapshot->numbered && meter.steps() > 1) {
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

  if (view.active()) view.draw(board, status());
  view.finish();
  config.restore();
  if (snapshot) writeSnapshot(meter.steps());
  if (options.printFinal) {
    for (const std::string& text : ggx::board::renderDisplay(board))
      std::printf("%s\n", text.c_str());
    for (const std::string& text : status()) std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
  closeLog();
  return snapshotFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  BoardOptions options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::string error = ggx::board::parseBoardOptions(args, options); !error.empty()) {
    std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(ggx::board::boardHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("ggx-board %s\n", ggx::kVersion);
    return 0;
  }
  return run(options);
}
