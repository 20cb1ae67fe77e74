#include "platform/system.h"

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_serial_port.h"
#include "platform/posix/preview_window.h"

namespace ggx {

SystemServices makeSystemServices() {
  SystemServices services;
  services.port = std::make_unique<PosixSerialPort>();
  services.console = std::make_unique<PosixConsole>(0, 1, openPreviewWindow);
  services.clock = std::make_unique<PosixClock>();
  services.localTime = std::make_unique<PosixLocalTime>();
  return services;
}

}  // namespace ggx
