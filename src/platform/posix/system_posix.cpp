#include "platform/system.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_serial_port.h"
#include "platform/posix/preview_window.h"

namespace ggx {
namespace {

/// A program started with a standard descriptor closed (ggx <&- or >&-)
/// would hand that number to the next file it opens, the serial port say:
/// key waits would then read the board's line, and console text would be
/// sent to the board. /dev/null takes each empty place first: no keys, and
/// text that goes nowhere.
void fillClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and every lower one is open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened > fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

/// A file-size limit (ulimit -f) would stop the program with SIGXFSZ in the
/// middle of an export record. Ignored, the write fails instead (EFBIG), and
/// the export reports it and keeps its whole records.
void letOversizedWritesFail() {
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

SystemServices makeSystemServices() {
  fillClosedStandardDescriptors();
  letOversizedWritesFail();
  SystemServices services;
  services.clock = std::make_unique<PosixClock>();
  services.port = std::make_unique<PosixSerialPort>();
  services.console = std::make_unique<PosixConsole>(*services.clock, 0, 1, openPreviewWindow);
  services.localTime = std::make_unique<PosixLocalTime>();
  return services;
}

PortAndClock makePortAndClock() {
  fillClosedStandardDescriptors();
  return {std::make_unique<PosixSerialPort>(), std::make_unique<PosixClock>()};
}

}  // namespace ggx
