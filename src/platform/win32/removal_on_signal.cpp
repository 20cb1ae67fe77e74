#include "platform/removal_on_signal.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>

namespace ggx {
namespace {

// Read by the handler, which Windows runs on a thread of its own, so plain
// data written before the handler goes in.
std::array<char, 4096> removeName{};
std::atomic<bool> removeArmed{false};

BOOL WINAPI removeAndEnd(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (removeArmed.load()) DeleteFileA(removeName.data());
      // Ended as Windows's own handler ends a program on Ctrl-C, said
      // outright: Wine's would end it with status 0, as if it had succeeded.
      ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
      return FALSE;
  }
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const std::string& name) {
  if (removeArmed.load() || name.size() >= removeName.size()) return;
  std::memcpy(removeName.data(), name.c_str(), name.size() + 1);
  removeArmed.store(true);
  armed_ = SetConsoleCtrlHandler(removeAndEnd, TRUE) != 0;
  if (!armed_) removeArmed.store(false);
}

RemovalOnSignal::~RemovalOnSignal() {
  if (!armed_) return;
  SetConsoleCtrlHandler(removeAndEnd, FALSE);
  removeArmed.store(false);
}

void letOversizedWritesFail() {}

}  // namespace ggx
