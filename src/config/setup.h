// The setup dialogue, offered when "pixbox.dat" cannot be opened at start-up:
// it lists the serial ports that open, asks for the port, the panel count and
// the four delays, and writes a new "pixbox.dat" in the current directory.
#pragma once

#include "platform/serial_port.h"
#include "services/console_services.h"

namespace ggx {

/// Runs the dialogue. COM1: to COM40: are probed (opened and closed again,
/// changing nothing); the devices the system names by path follow them,
/// listed without opening. Returns once the new file is written; the caller
/// then starts over and reads it. Every other end throws ProgramExit: status
/// 0 when the user declines, and the fatal path (status 1) when the port or
/// the file cannot be opened or input ends.
void runSetup(SerialPort& port, ConsoleServices& console);

}  // namespace ggx
