// One run of the program: start-up, the token loop and the end of the run.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_port.h"
#include "services/text_source.h"

namespace ggx {

/// The platform services a run uses.
struct Services {
  SerialPort& port;
  Console& console;
  Clock& clock;
  LocalTime& localTime;
  /// Opens the settings, script and sequence files by name.
  TextOpener openText = openTextFile;
};

/// Runs the program with its command-line arguments (argument 0 is the
/// program itself) in the current directory; returns the exit status.
int runProgram(const std::vector<std::string>& args, Services services);

}  // namespace ggx
