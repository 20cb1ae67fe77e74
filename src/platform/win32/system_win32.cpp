#include "platform/system.h"

#include "platform/win32/preview_window.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_serial_port.h"

namespace ggx {

SystemServices makeSystemServices() {
  SystemServices services;
  services.port = std::make_unique<Win32SerialPort>();
  services.console = std::make_unique<Win32Console>(GetStdHandle(STD_INPUT_HANDLE),
                                                    GetStdHandle(STD_OUTPUT_HANDLE),
                                                    openPreviewWindow);
  services.clock = std::make_unique<Win32Clock>();
  services.localTime = std::make_unique<Win32LocalTime>();
  return services;
}

PortAndClock makePortAndClock() {
  return {std::make_unique<Win32SerialPort>(), std::make_unique<Win32Clock>()};
}

}  // namespace ggx
