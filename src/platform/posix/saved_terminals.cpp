#include "platform/posix/saved_terminals.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "platform/posix/ending_signals.h"

namespace ggx {
namespace {

// A signal handler and an atexit function are given no context, so the
// records are plain data in fixed places: the handlers read them with
// tcsetattr and ioctl only, and a record counts once its `used` flag is set.
struct Record {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  /// When it was recorded: records are given back latest first.
  unsigned long order = 0;
  bool exclusive = false;  ///< A serial line held with TIOCEXCL.
  bool keyboard = false;   ///< Given back while stopped, `keyMode` again after.
  termios settings{};
  termios keyMode{};
};
// The keyboard and the serial port, with room to spare.
constexpr std::size_t kCapacity = 8;
std::array<Record, kCapacity> records;
std::size_t recordCount = 0;
unsigned long nextOrder = 1;

/// The signals whose handler is ours; each was at its default action before.
std::vector<int> takenSignals;
bool hasRestoreAtExit = false;

/// The recorded record given back just before the one of `after` (the
/// latest of all for 0); nullptr when there is none. Async-signal-safe.
const Record* previousRecord(unsigned long after) {
  const Record* found = nullptr;
  for (const Record& record : records) {
    if (!record.used || (after != 0 && record.order >= after)) continue;
    if (found == nullptr || record.order > found->order) found = &record;
  }
  return found;
}

void giveBack(const Record& record) {
  if (record.exclusive) ioctl(record.fd, TIOCNXCL);
  tcsetattr(record.fd, TCSANOW, &record.settings);
}

void setDefaultAction(int signalNumber) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
}

void restoreAndEnd(int signalNumber) {
  const int savedErrno = errno;
  restoreSavedTerminals();
  endAsTheSignalWould(signalNumber);
  errno = savedErrno;
}

void installHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  // Other signals wait until the terminals are set.
  sigfillset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

/// Key mode again on each keyboard the program has in the foreground. In the
/// background it waits for the SIGCONT that "fg" sends.
void keyModeInForeground() {
  for (const Record& record : records) {
    if (record.used && record.keyboard && tcgetpgrp(record.fd) == getpgrp()) {
      tcsetattr(record.fd, TCSANOW, &record.keyMode);
    }
  }
}

// Ctrl-Z: the shell gets the keyboard back as it was found, then the program
// stops as it would have without us; continued, it takes the stop again.
void stopWithKeyboardBack(int signalNumber) {
  const int savedErrno = errno;
  for (const Record* record = previousRecord(0); record != nullptr;
       record = previousRecord(record->order)) {
    if (record->keyboard) tcsetattr(record->fd, TCSANOW, &record->settings);
  }
  setDefaultAction(signalNumber);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signalNumber);
  raise(signalNumber);
  // The stop is pending while this handler blocks it; unblocked, it stops
  // the program here, and the program goes on from here once continued.
  // (A program whose process group has no shell to continue it is not
  // stopped: the system drops the stop, and key mode comes back at once.)
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  installHandler(signalNumber, stopWithKeyboardBack, SA_RESTART);
  keyModeInForeground();
  errno = savedErrno;
}

// Continued (after Ctrl-Z, SIGSTOP, or "fg" after "bg", with a shell that set
// its own modes meanwhile): key mode again, once the program has the terminal.
void keyModeAgain(int) {
  const int savedErrno = errno;
  keyModeInForeground();
  errno = savedErrno;
}

using Handler = void (*)(int);

/// Takes `signalNumber` when it is at its default action. A signal that is
/// ignored (nohup, SIGPIPE, SIGTSTP without job control) or handled
/// elsewhere (a sanitizer's fault handler) is left as it is.
void take(int signalNumber, Handler handler, int flags) {
  struct sigaction current {};
  if (sigaction(signalNumber, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  installHandler(signalNumber, handler, flags);
  takenSignals.push_back(signalNumber);
}

void takeSignals() {
  for (int signalNumber : endingSignals()) take(signalNumber, restoreAndEnd, 0);
  take(SIGTSTP, stopWithKeyboardBack, SA_RESTART);
  take(SIGCONT, keyModeAgain, SA_RESTART);
}

void releaseSignals() {
  for (int signalNumber : takenSignals) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    // Someone who set the signal since then keeps it.
    if ((current.sa_flags & SA_SIGINFO) != 0) continue;
    if (current.sa_handler != restoreAndEnd && current.sa_handler != stopWithKeyboardBack &&
        current.sa_handler != keyModeAgain) {
      continue;
    }
    setDefaultAction(signalNumber);
  }
  takenSignals.clear();
}

Record* recordOf(int fd) {
  for (Record& record : records) {
    if (record.used && record.fd == fd) return &record;
  }
  return nullptr;
}

void drop(Record& record) {
  record.used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (--recordCount == 0) releaseSignals();
}

bool save(int fd, const termios& found, const termios& keyMode, bool exclusive, bool keyboard) {
  Record* record = recordOf(fd);
  if (record == nullptr) {
    for (Record& candidate : records) {
      if (!candidate.used) {
        record = &candidate;
        break;
      }
    }
    if (record == nullptr) return false;
    if (recordCount++ == 0) takeSignals();
  }
  // A handler running in between sees the record either whole or not at all.
  record->used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  record->fd = fd;
  record->order = nextOrder++;
  record->exclusive = exclusive;
  record->keyboard = keyboard;
  record->settings = found;
  record->keyMode = keyMode;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  record->used = 1;
  if (!hasRestoreAtExit) hasRestoreAtExit = std::atexit(restoreSavedTerminals) == 0;
  return true;
}

}  // namespace

bool saveLineSettings(int fd, const termios& found) {
  return save(fd, found, found, true, false);
}

bool saveKeyboardSettings(int fd, const termios& found, const termios& keyMode) {
  return save(fd, found, keyMode, false, true);
}

void forgetTerminalSettings(int fd) {
  if (Record* record = recordOf(fd)) drop(*record);
}

void giveBackTerminalSettings(int fd) {
  Record* record = recordOf(fd);
  if (record == nullptr) return;
  giveBack(*record);
  drop(*record);
}

void restoreSavedTerminals() {
  for (const Record* record = previousRecord(0); record != nullptr;
       record = previousRecord(record->order)) {
    giveBack(*record);
  }
}

}  // namespace ggx
