#include "services/console_services.h"

#include <cstring>

namespace ggx {
namespace {

constexpr int kSliceMs = 50;
// Keys nobody takes (a user tapping through a long preview) must not pile up for ever.
constexpr std::size_t kKeyBufferLimit = 4096;

}  // namespace

void ConsoleServices::print(std::string_view text) {
  console_.write(text);
}

void ConsoleServices::printLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  console_.write(line);
}

void ConsoleServices::printError(std::string_view text) {
  std::string line(text);
  line += '\n';
  console_.writeError(line);
}

void ConsoleServices::clearScreen() {
  console_.clearScreen();
}

bool ConsoleServices::keyArrived() {
  const std::size_t before = keys_.size();
  console_.collectKeys(keys_);
  const bool arrived = keys_.size() > before;
  while (keys_.size() > kKeyBufferLimit) keys_.pop_front();
  return arrived;
}

void ConsoleServices::waitMs(int n) {
  if (n == -1) {
    console_.flush();
    while (!keyArrived()) {
      if (!console_.awaitKeys()) return;
    }
    return;
  }
  if (n <= 0) return;
  console_.flush();
  const double start = clock_.seconds();
  if (n >= 100) {
    // Whole milliseconds, so that what is left is exact: a wait of a whole
    // number of slices never gains an extra check from rounding.
    int sliceStart = 0;
    while (n - sliceStart > kSliceMs) {
      if (keyArrived()) return;
      sliceStart += kSliceMs;
      clock_.sleepUntil(start + sliceStart / 1000.0);
    }
  }
  clock_.sleepUntil(start + n / 1000.0);
}

void ConsoleServices::pauseMs(double ms) {
  if (ms <= 0) return;
  console_.flush();
  clock_.sleepUntil(clock_.seconds() + ms / 1000.0);
}

Key ConsoleServices::pollKey() {
  keyArrived();
  if (keys_.empty()) return {};
  Key key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

Key ConsoleServices::readKey() {
  console_.flush();
  while (true) {
    keyArrived();
    if (!keys_.empty()) {
      Key key = std::move(keys_.front());
      keys_.pop_front();
      return key;
    }
    if (!console_.awaitKeys()) return {};
  }
}

bool ConsoleServices::openWindow() {
  return console_.openWindow();
}

std::string fileFailure(std::string_view name, int error) {
  std::string text(name);
  text += ": ";
  text += std::strerror(error);
  return text;
}

void ConsoleServices::fatal(std::string_view message, std::string_view reason) {
  printLine(message);
  endAfterKey(reason);
}

void ConsoleServices::endAfterKey(std::string_view reason) {
  console_.flush();
  if (!reason.empty()) printError(reason);
  if (console_.inputIsTerminal()) printError("press a key to end");
  waitMs(-1);
  throw ProgramExit{1};
}

}  // namespace ggx
