#include "platform/posix/posix_console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/key_sequence.h"
#include "platform/posix/saved_terminals.h"

namespace ggx {
namespace {

// Once the input has been quiet this long, the start of an escape sequence
// that is still waiting for its end is the Escape key itself. Terminals send
// a whole sequence in one write, so even a slow remote link stays well inside it.
constexpr double kSequenceGapSeconds = 0.030;
// One check reads at most this much, so a bottomless input (/dev/zero) cannot
// keep a check that must not wait from ever returning.
constexpr std::size_t kReadPerCheck = 4096;

}  // namespace

/// Raw key mode on a terminal for as long as it lives: no line editing, no
/// echo, no XON/XOFF flow control, signals kept. The settings found at the
/// start come back when it ends, while the program is stopped, and at exit or
/// on a terminating signal if it never gets to end.
class RawKeyMode {
 public:
  explicit RawKeyMode(int fd) : fd_(fd) {
    termios original{};
    if (tcgetattr(fd, &original) != 0) return;
    termios raw = original;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    // Without this, Ctrl-S would stop the output (and with it a program that
    // blocks writing it) until Ctrl-Q; here both are keys like any other.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-Z gives the shell its line mode back; "fg" brings key mode again.
    if (!saveKeyboardSettings(fd, original, raw)) return;
    // TCSANOW rather than TCSAFLUSH: keys typed ahead of the start still count.
    if (tcsetattr(fd, TCSANOW, &raw) != 0) giveBackTerminalSettings(fd);
  }

  ~RawKeyMode() { giveBackTerminalSettings(fd_); }
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;

 private:
  int fd_;
};

PosixConsole::PosixConsole(Clock& clock, int inputFd, int outputFd, WindowOpener windowOpener)
    : clock_(clock),
      inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(isatty(inputFd) == 1),
      outputIsTerminal_(isatty(outputFd) == 1),
      windows_(std::move(windowOpener)) {
  // Output to a pipe whose reader has gone (ggx | head) must not kill the
  // program in the middle of a board update; the write fails with EPIPE and
  // is ignored like any other console error.
  signal(SIGPIPE, SIG_IGN);
  if (inputIsTerminal_) rawKeyMode_ = std::make_unique<RawKeyMode>(inputFd_);
}

PosixConsole::~PosixConsole() {
  windows_.close();
  flush();
}

void PosixConsole::write(std::string_view text) {
  if (WindowConsole* open = windows_.window()) return open->write(text);
  // Written at once: a show runner's log (a pipe) and a user watching a
  // countdown that never waits must see each line when it is printed.
  output_ += text;
  flush();
}

void PosixConsole::clearScreen() {
  if (WindowConsole* open = windows_.window()) return open->clearScreen();
  if (outputIsTerminal_) output_ += "\x1b[2J\x1b[H";
}

void PosixConsole::flush() {
  if (WindowConsole* open = windows_.window()) return open->flush();
  std::size_t done = 0;
  while (done < output_.size()) {
    const ssize_t written = ::write(outputFd_, output_.data() + done, output_.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // a closed pipe or a full disk: the text is dropped
    }
  }
  output_.clear();
}

void PosixConsole::readInput() {
  std::size_t taken = 0;
  while (!inputEnded_ && taken < kReadPerCheck) {
    pollfd input{inputFd_, POLLIN, 0};
    const int ready = poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return;
    if (ready < 0 || (input.revents & POLLNVAL) != 0) {
      inputEnded_ = true;
      return;
    }
    char buffer[256];
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
      pendingSince_ = clock_.seconds();
      taken += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == EAGAIN) {
      return;
    } else {
      // End of file, or a terminal that hung up (EIO): no key can come again.
      inputEnded_ = true;
    }
  }
}

void PosixConsole::collectKeys(std::deque<Key>& keys) {
  WindowConsole* open = windows_.window();
  windows_.takeLeftKeys(keys);
  if (open) return open->collectKeys(keys);
  readInput();
  if (pending_.empty()) return;
  if (!inputIsTerminal_) {
    // A file or pipe is not a keyboard: each byte stands for one key press.
    for (char c : pending_) keys.emplace_back(1, c);
    pending_.clear();
    return;
  }
  const bool complete = inputEnded_ || clock_.seconds() - pendingSince_ >= kSequenceGapSeconds;
  SplitKeys split = splitKeys(pending_, complete);
  for (Key& key : split.keys) keys.push_back(std::move(key));
  pending_.erase(0, split.used);
}

bool PosixConsole::awaitKeys() {
  if (windows_.hasLeftKeys()) return true;
  if (WindowConsole* open = windows_.window()) {
    // Even a window closed during the wait has a key to give: its Escape.
    open->awaitKeys();
    return true;
  }
  if (inputEnded_) return !pending_.empty();
  int timeoutMs = -1;
  if (!pending_.empty()) {
    // The rest of an escape sequence may still come; the next collectKeys
    // decides once the gap has passed.
    const double left = kSequenceGapSeconds - (clock_.seconds() - pendingSince_);
    timeoutMs = left > 0 ? static_cast<int>(left * 1000) + 1 : 0;
  }
  pollfd input{inputFd_, POLLIN, 0};
  while (poll(&input, 1, timeoutMs) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool PosixConsole::openWindow() {
  // Text written before "#DIS" stays in the terminal.
  windows_.close();
  flush();
  return windows_.open();
}

}  // namespace ggx
