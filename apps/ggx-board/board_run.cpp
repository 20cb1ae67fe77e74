#include "board_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "board/panel_stream_parser.h"
#include "board/serial_line.h"
#include "board_config_file.h"
#include "imports/display_png.h"
#include "live_view.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/monotonic_seconds.h"
#include "platform/posix/pseudo_terminal.h"
#include "snapshot_name.h"

namespace ggx::board {
namespace {

using kit::monotonicSeconds;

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

// The bytes the driver has written that the board has not yet taken; the
// pseudo-terminal reports at most its line buffer (4095 bytes on Linux).
std::size_t bytesWaiting(int fd) {
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

// Opens the log without waiting: a FIFO nobody reads would hold the board at
// its start for ever. Once open, writes block as any file's do.
std::FILE* openLog(const std::string& path, std::string& error) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int reason = errno;
    struct stat info {};
    error = reason == ENXIO && stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)
                ? "no program reads that FIFO"
                : std::strerror(reason);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file =
      flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ? nullptr : fdopen(fd, "w");
  if (file == nullptr) {
    error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr double kRedrawSeconds = 0.04;

// One run of the board: what the set-up opened, the board model and the line.
class Board {
 public:
  explicit Board(const BoardOptions& options) : options_(options), line_(options.baud) {}

  // Opens what the run needs: an exit status when it cannot run, nothing when
  // it can. Prints the slave path last.
  std::optional<int> start();
  // Reads the driver's bytes no faster than the line carries them, until a
  // signal, the idle time or the message count ends the run.
  void readPaced();
  // Draws the last picture, puts pixbox.dat back, writes the last snapshot and
  // the final text; the exit status.
  int finish();

 private:
  // Logs, counts and applies one message; true when it was the last wanted.
  bool take(const PanelMessage& message);
  void writeSnapshot(std::uint64_t step);
  // Writes out what the log holds; a failure is told once and ends the log.
  void flushLog();
  std::vector<std::string> status() const {
    return renderStatus(board_, meter_, parser_.skippedBytes(), parser_.brokenMessages(),
                        {options_.baud, bytesWaiting(pty_->master())});
  }

  const BoardOptions& options_;
  std::optional<SnapshotName> snapshot_;
  std::unique_ptr<std::FILE, FileCloser> log_;
  std::optional<kit::PseudoTerminal> pty_;
  int signalPipe_ = -1;  // the read end
  BoardConfigFile config_;
  std::optional<LiveView> view_;
  BoardState board_;
  StepMeter meter_;
  PanelStreamParser parser_;
  SerialLine line_;
  bool dirty_ = true;  // the view shows less than the board holds
  bool snapshotFailed_ = false;
  bool logFailed_ = false;
};

std::optional<int> Board::start() {
  if (options_.snapshot) {
    snapshot_ = SnapshotName::parse(*options_.snapshot);
    if (!snapshot_) {
      std::fprintf(stderr, "ggx-board: --snapshot: use at most one %%d (as in frame-%%04d.png)\n");
      return 2;
    }
    if (!pngSupported()) {
      std::fprintf(stderr,
                   "ggx-board: --snapshot: this build has no PNG support (libpng was not found "
                   "when it was built); going on without snapshots\n");
      snapshot_.reset();
    } else if (const std::string error = checkWritable(snapshot_->forStep(1)); !error.empty()) {
      std::fprintf(stderr, "ggx-board: --snapshot: %s\n", error.c_str());
      return 1;
    }
  }

  if (options_.logFile) {
    std::string error;
    log_.reset(openLog(*options_.logFile, error));
    if (!log_) {
      std::fprintf(stderr, "ggx-board: cannot write %s: %s\n", options_.logFile->c_str(),
                   error.c_str());
      return 1;
    }
  }

  pty_.emplace();
  if (const std::string& error = pty_->error(); !pty_->ok()) {
    std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
    return 1;
  }
  setBoardSpeed(pty_->slave());
  int signalPipe[2];
  if (pipe(signalPipe) != 0) {
    std::fprintf(stderr, "ggx-board: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  signalPipe_ = signalPipe[0];
  gSignalPipe = signalPipe[1];
  // The handlers are in place before pixbox.dat is written, so a signal
  // always lets the board remove it again.
  // SIGINT, SIGTERM and SIGHUP end the run in order (the last picture, the
  // snapshot); every other signal that would end the board puts pixbox.dat
  // back first, so it never names a terminal that has gone. A write past the
  // file-size limit is an error the log reports, not an end.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  cleanUpOnEndingSignals(restoreBoardConfigOnSignal, {SIGINT, SIGTERM, SIGHUP});

  if (options_.configDir) {
    if (const std::string error = config_.write(*options_.configDir, pty_->slavePath(), options_);
        !error.empty()) {
      std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
      return 1;
    }
  }

  std::printf("%s\n", pty_->slavePath().c_str());
  std::fflush(stdout);
  view_.emplace(options_.render.value_or(isatty(STDOUT_FILENO) == 1));
  return std::nullopt;
}

void Board::readPaced() {
  std::vector<PanelMessage> messages;
  std::vector<std::uint8_t> buffer(4096);
  // While the line is busy the board wakes when this much more has been
  // carried (about 2 ms of it), not for every byte; the times it reports are
  // worked out byte by byte all the same.
  const std::size_t wakeBytes =
      std::max<std::size_t>(1, static_cast<std::size_t>(options_.baud / kBitsPerByte / 500));
  double lastTraffic = monotonicSeconds();
  double lastDraw = 0;
  while (true) {
    double now = monotonicSeconds();
    if (view_->active() && dirty_ && now - lastDraw >= kRedrawSeconds) {
      view_->draw(board_, status());
      lastDraw = now;
      dirty_ = false;
    }
    double wait = -1;  // seconds; below 0 waits for traffic without end
    if (options_.idleExit > 0) {
      wait = lastTraffic + options_.idleExit - now;
      if (wait <= 0) return;
    }
    if (view_->active() && dirty_) {
      const double toDraw = std::max(0.0, lastDraw + kRedrawSeconds - now);
      wait = wait < 0 ? toDraw : std::min(wait, toDraw);
    }
    flushLog();

    // Bytes waiting keep the line busy; then the board sleeps until the line
    // has carried the next of them instead of waiting for the terminal.
    std::size_t waiting = 0;
    if (line_.busy()) {
      waiting = bytesWaiting(pty_->master());
      if (waiting == 0) line_.take(0, now, false);  // nothing left: the line is idle
      const std::size_t due = std::min(line_.carried(now), waiting);
      if (waiting > 0 && due < std::min(waiting, wakeBytes)) {
        const double toCarry = line_.carriedAt(std::min(waiting, wakeBytes)) - now;
        wait = wait < 0 ? toCarry : std::min(wait, toCarry);
      }
    }
    const bool readable = line_.busy() && waiting > 0 &&
                          std::min(line_.carried(now), waiting) >= std::min(waiting, wakeBytes);
    if (!readable) {
      pollfd fds[2] = {{signalPipe_, POLLIN, 0},
                       {pty_->master(), static_cast<short>(line_.busy() ? 0 : POLLIN), 0}};
      const int timeout = wait < 0 ? -1 : static_cast<int>(std::ceil(std::max(0.0, wait) * 1000.0));
      const int ready = poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "ggx-board: poll: %s\n", std::strerror(errno));
        return;
      }
      if (fds[0].revents != 0) return;
      now = monotonicSeconds();
      if (!line_.busy()) {
        if ((fds[1].revents & POLLIN) == 0) {
          // A hang-up without data would wake poll at once every time round.
          if (fds[1].revents != 0) usleep(10000);
          continue;
        }
        line_.bytesWaiting(now);
      }
      continue;  // round again: the line decides how much may be read
    }

    const std::size_t wanted = std::min({line_.carried(now), waiting, buffer.size()});
    const ssize_t got = read(pty_->master(), buffer.data(), wanted);
    if (got <= 0) {
      line_.take(0, now, false);
      if (got < 0 && errno != EINTR && errno != EAGAIN) usleep(10000);
      continue;
    }
    const auto taken = static_cast<std::size_t>(got);
    line_.take(taken, now, taken < waiting);
    lastTraffic = now;
    messages.clear();
    parser_.feed(std::span<const std::uint8_t>(buffer.data(), taken), messages);
    for (const PanelMessage& message : messages) {
      if (take(message)) return;
    }
  }
}

bool Board::take(const PanelMessage& message) {
  const double complete = line_.completeAt(message.lastByte);
  if (log_) {
    if (message.skippedBefore != 0) {
      std::fprintf(log_.get(), "%s\n", skippedLogLine(complete, message.skippedBefore).c_str());
    }
    std::fprintf(log_.get(), "%s\n", logLine(complete, message).c_str());
  }
  if (meter_.note(message, complete) && snapshot_ && snapshot_->numbered && meter_.steps() > 1) {
    writeSnapshot(meter_.steps() - 1);  // the step just finished
  }
  applyMessage(board_, message);
  dirty_ = true;
  return options_.exitAfter > 0 &&
         board_.messages >= static_cast<std::uint64_t>(options_.exitAfter);
}

void Board::writeSnapshot(std::uint64_t step) {
  if (!snapshot_) return;
  const std::string path = snapshot_->forStep(step);
  // Only the first numbered name was looked at before the run.
  std::string error = snapshot_->numbered ? notAFile(path) : "";
  if (error.empty()) error = writeDisplayPng(path, visibleFrame(board_), options_.scale, true);
  if (!error.empty()) {
    std::fprintf(stderr, "ggx-board: %s\n", error.c_str());
    snapshotFailed_ = true;
  }
}

void Board::flushLog() {
  if (!log_) return;
  if (std::fflush(log_.get()) == 0 && std::ferror(log_.get()) == 0) return;
  std::fprintf(stderr, "ggx-board: cannot write %s: %s\n", options_.logFile->c_str(),
               std::strerror(errno));
  logFailed_ = true;
  log_.reset();
}

int Board::finish() {
  if (view_->active()) view_->draw(board_, status());
  view_->finish();
  config_.restore();
  if (snapshot_) writeSnapshot(meter_.steps());
  if (options_.printFinal) {
    for (const std::string& text : renderDisplay(board_)) std::printf("%s\n", text.c_str());
    for (const std::string& text : status()) std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
  flushLog();
  if (log_ && std::fclose(log_.release()) != 0) {
    std::fprintf(stderr, "ggx-board: cannot write %s: %s\n", options_.logFile->c_str(),
                 std::strerror(errno));
    logFailed_ = true;
  }
  return snapshotFailed_ || logFailed_ ? 1 : 0;
}

}  // namespace

int runBoard(const BoardOptions& options) {
  Board board(options);
  if (const std::optional<int> status = board.start()) return *status;
  board.readPaced();
  return board.finish();
}

}  // namespace ggx::board
