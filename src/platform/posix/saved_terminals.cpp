#include "platform/posix/saved_terminals.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace ggx {
namespace {

// A signal handler and an atexit function are given no context, so the
// records are plain data in fixed places: the handler reads them with
// tcsetattr only, and a record counts once its `used` flag is set.
struct Record {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  termios settings{};
};
// The keyboard and the serial port, with room to spare.
constexpr std::size_t kCapacity = 8;
std::array<Record, kCapacity> records;
std::size_t recordCount = 0;

// The signals here would end the program by default. SIGXFSZ is not among
// them: whoever writes files decides what a write past the size limit does.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE,
                              SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
#endif
  return signals;
}

/// The signals whose handler is ours; each was at its default action before.
std::vector<int> takenSignals;
bool hasRestoreAtExit = false;

void restoreAndEnd(int signalNumber) {
  const int savedErrno = errno;
  restoreSavedTerminals();
  // The default action ends the program as the signal would have without us.
  // The signal is blocked while this handler runs, so it arrives once the
  // handler returns (a fault too: it ends the program before the faulting
  // instruction runs again).
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  raise(signalNumber);
  errno = savedErrno;
}

void takeEndingSignals() {
  struct sigaction restoring {};
  restoring.sa_handler = restoreAndEnd;
  // Other signals wait until the terminals are back.
  sigfillset(&restoring.sa_mask);
  for (int signalNumber : endingSignals()) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    // A signal that is ignored (nohup, SIGPIPE) or handled elsewhere
    // (a sanitizer's fault handler) is left as it is.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    if (sigaction(signalNumber, &restoring, nullptr) == 0) takenSignals.push_back(signalNumber);
  }
}

void releaseEndingSignals() {
  for (int signalNumber : takenSignals) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    // Someone who set the signal since then keeps it.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != restoreAndEnd) continue;
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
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
  if (--recordCount == 0) releaseEndingSignals();
}

}  // namespace

bool saveTerminalSettings(int fd, const termios& settings) {
  Record* record = recordOf(fd);
  if (record == nullptr) {
    for (Record& candidate : records) {
      if (!candidate.used) {
        record = &candidate;
        break;
      }
    }
    if (record == nullptr) return false;
    if (recordCount++ == 0) takeEndingSignals();
  }
  // A handler running in between sees the record either whole or not at all.
  record->used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  record->fd = fd;
  record->settings = settings;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  record->used = 1;
  if (!hasRestoreAtExit) hasRestoreAtExit = std::atexit(restoreSavedTerminals) == 0;
  return true;
}

void forgetTerminalSettings(int fd) {
  if (Record* record = recordOf(fd)) drop(*record);
}

void giveBackTerminalSettings(int fd) {
  Record* record = recordOf(fd);
  if (record == nullptr) return;
  tcsetattr(record->fd, TCSANOW, &record->settings);
  drop(*record);
}

void restoreSavedTerminals() {
  for (const Record& record : records) {
    if (record.used) tcsetattr(record.fd, TCSANOW, &record.settings);
  }
}

}  // namespace ggx
