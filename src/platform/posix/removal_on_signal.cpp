#include "platform/removal_on_signal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>

#include "platform/posix/ending_signals.h"

namespace ggx {
namespace {

// Read by the handler, so plain data written before the file is armed.
std::array<char, 4096> removeName{};
volatile std::sig_atomic_t removeArmed = 0;
bool handlersInstalled = false;

void removeArmedFile() {
  if (removeArmed != 0) ::unlink(removeName.data());
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const std::string& name) {
  if (removeArmed != 0 || name.size() >= removeName.size()) return;
  std::memcpy(removeName.data(), name.c_str(), name.size() + 1);
  removeArmed = 1;
  armed_ = true;
  // Installed once and left in: with no file armed the handler only ends the
  // program as the signal would have.
  if (!handlersInstalled) cleanUpOnEndingSignals(removeArmedFile);
  handlersInstalled = true;
}

RemovalOnSignal::~RemovalOnSignal() {
  if (armed_) removeArmed = 0;
}

void letOversizedWritesFail() {
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ggx
