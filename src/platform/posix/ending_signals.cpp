/*
 * Runs one clean-up when a signal is about to end the program, then lets that signal end it.
 * cleanUpOnEndingSignals stores the clean-up in cleanUpToRun and installs cleanUpAndEnd for the
 * signals endingSignals lists; when one arrives, the handler runs the clean-up and hands over to
 * endAsTheSignalWould.
 */
#include "platform/posix/ending_signals.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>

namespace ggx {
namespace {

// A handler is given no context: the clean-up it runs is in a fixed place.
void (*volatile cleanUpToRun)() = nullptr;

extern "C" void cleanUpAndEnd(int signalNumber) {
  const int savedErrno = errno;
  if (cleanUpToRun != nullptr) cleanUpToRun();
  endAsTheSignalWould(signalNumber);
  errno = savedErrno;
}

}  // namespace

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
  // SIGRTMIN and SIGRTMAX need not be compile-time constants, so the range is added in a loop.
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
#endif
  return signals;
}

void endAsTheSignalWould(int signalNumber) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  // Must come before raise, or the handler would run again.
  sigaction(signalNumber, &defaultAction, nullptr);
  raise(signalNumber);
}

void cleanUpOnEndingSignals(void (*cleanUp)(), std::initializer_list<int> except) {
  // Stored before the first handler goes in, so a signal that comes at once finds it. A later call
  // skips the signals handled already, yet changes the clean-up they run.
  cleanUpToRun = cleanUp;
  for (const int signalNumber : endingSignals()) {
    if (std::find(except.begin(), except.end(), signalNumber) != except.end()) continue;
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    // Ignored (nohup, a background job's SIGINT) or someone else's (a
    // sanitizer's fault handler): theirs to decide.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction ours {};
    ours.sa_handler = cleanUpAndEnd;
    sigfillset(&ours.sa_mask);
    sigaction(signalNumber, &ours, nullptr);
  }
}

}  // namespace ggx
