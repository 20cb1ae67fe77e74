// The setup dialogue, offered when "pixbox.dat" cannot be opened at start-up:
// it lists the serial ports that open, asks for the port, the panel count and
// the four delays, and writes a new "pixbox.dat" in the current directory.
#pragma once

#include <string>
#include <vector>

#include "interp/console_services.h"
#include "platform/serial_port.h"

namespace ggx {

/// Device paths probed after COM1 to COM40: the USB serial adapters of
/// systems that name their ports by path; none where ports are COMn.
std::vector<std::string> defaultProbeDevices();

/// Runs the dialogue with the default device list. Returns once the new file
/// is written; the caller then starts over and reads it. Every other end
/// throws ProgramExit: status 0 when the user declines, and the fatal path
/// (status 1) when the port or the file cannot be opened or input ends.
void runSetup(SerialPort& port, ConsoleServices& console);

/// The same, probing `probeDevices` (device paths such as "/dev/ttyUSB0")
/// after the COM ports.
void runSetup(SerialPort& port, ConsoleServices& console,
              const std::vector<std::string>& probeDevices);

}  // namespace ggx
