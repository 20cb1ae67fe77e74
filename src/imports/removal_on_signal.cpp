#include "imports/removal_on_signal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/posix/ending_signals.h"

namespace ggx::seq {
namespace {

// Read by the handler, so plain data written before the handlers go in.
std::array<char, 4096> removeName{};
volatile std::sig_atomic_t removeArmed = 0;

struct Taken {
  int signalNumber = 0;
  struct sigaction previous {};
};
std::vector<Taken> taken;

extern "C" void removeAndEnd(int signalNumber) {
  if (removeArmed != 0) ::unlink(removeName.data());
  // The signal is blocked while the handler runs: it ends the program, by its
  // default action, once the handler returns (a fault before its
  // instruction runs again).
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const std::string& name) {
  if (removeArmed != 0 || name.size() >= removeName.size()) return;
  std::memcpy(removeName.data(), name.c_str(), name.size() + 1);
  removeArmed = 1;
  armed_ = true;
  taken.clear();
  for (const int signalNumber : endingSignals()) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL) continue;  // ignored, or someone else's
    struct sigaction ours {};
    ours.sa_handler = removeAndEnd;
    // Every other signal waits until the file is gone.
    sigfillset(&ours.sa_mask);
    Taken entry;
    entry.signalNumber = signalNumber;
    if (::sigaction(signalNumber, &ours, &entry.previous) == 0) taken.push_back(entry);
  }
}

RemovalOnSignal::~RemovalOnSignal() {
  if (!armed_) return;
  for (const Taken& entry : taken) ::sigaction(entry.signalNumber, &entry.previous, nullptr);
  taken.clear();
  removeArmed = 0;
}

void letOversizedWritesFail() {
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ggx::seq
