// The real platform services of the machine the program runs on, built by the
// platform folder that CMake selects (posix/ or win32/).
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_port.h"

namespace ggx {

struct SystemServices {
  // The clock before the console, which may read it: it is made first and goes last.
  std::unique_ptr<Clock> clock;
  std::unique_ptr<SerialPort> port;
  std::unique_ptr<Console> console;
  std::unique_ptr<LocalTime> localTime;
};

/// Builds the services of this system. The console takes over standard input
/// and output (raw key mode when standard input is a terminal, restored on
/// every way out).
SystemServices makeSystemServices();

/// The serial port and the clock alone, for programs that leave standard
/// input and output as they are (no key handling, no preview).
struct PortAndClock {
  std::unique_ptr<SerialPort> port;
  std::unique_ptr<Clock> clock;
};
PortAndClock makePortAndClock();

}  // namespace ggx
