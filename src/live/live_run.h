// One run of ggx-live: read pixbox.dat, open the port as ggx does, listen,
// then turn datagrams into pictures and pictures into messages until a stop
// signal. Reports on a status line (terminal) or a line per change (log).
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "live/live_options.h"
#include "live/live_status.h"
#include "platform/clock.h"
#include "platform/network.h"
#include "platform/serial_port.h"
#include "platform/service_manager.h"

namespace ggx::live {

struct LiveServices {
  SerialPort& port;
  Network& network;
  Clock& clock;
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;  ///< `out` is a terminal: one status line, redrawn
  /// Told when it is ready, that its loop turns, and when it stops; none: nobody.
  ServiceManager* serviceManager = nullptr;
  /// Serves the status page (--http); none: this build has no page.
  StatusPageStarter startStatusPage = {};
  /// The terminal's width in columns, 0 when not known; none: not known.
  std::function<std::size_t()> terminalColumns = {};
};

/// Runs ggx-live with the arguments after the program name; returns the exit
/// status: 0 after a stop signal, --help or --version; 2 for a bad option or
/// value; 1 for a settings file that cannot be read, a port that does not open
/// or an address that cannot be listened on (for the status page too).
int runLive(std::span<const std::string> args, LiveServices services);

}  // namespace ggx::live
