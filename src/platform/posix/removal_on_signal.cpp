#include "platform/removal_on_signal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>

namespace ggx {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, so plain data written before the handlers go in.
std::array<char, 4096> removeName{};
volatile std::sig_atomic_t removeArmed = 0;
std::array<struct sigaction, kSignals.size()> previous{};
std::array<bool, kSignals.size()> installed{};

extern "C" void removeAndEnd(int signalNumber) {
  if (removeArmed != 0) ::unlink(removeName.data());
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const std::string& name) {
  if (removeArmed != 0 || name.size() >= removeName.size()) return;
  std::memcpy(removeName.data(), name.c_str(), name.size() + 1);
  removeArmed = 1;
  armed_ = true;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction current {};
    installed[i] = false;
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL) continue;  // ignored, or someone else's
    struct sigaction ours {};
    ours.sa_handler = removeAndEnd;
    sigemptyset(&ours.sa_mask);
    installed[i] = ::sigaction(kSignals[i], &ours, &previous[i]) == 0;
  }
}

RemovalOnSignal::~RemovalOnSignal() {
  if (!armed_) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
  removeArmed = 0;
}

}  // namespace ggx
