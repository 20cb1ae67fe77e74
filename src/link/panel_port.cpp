#include "link/panel_port.h"

#include <string>

#include "link/port_name.h"
#include "link/port_reasons.h"

namespace ggx {

bool tryOpenPort(SerialPort& port, std::string_view openText) {
  const auto target = acceptPortName(openText);
  if (!target) return false;
  return port.open(*target);
}

bool probePort(SerialPort& port, std::string_view openText) {
  const auto target = acceptPortName(openText);
  if (!target) return false;
  return port.probe(*target);
}

bool connectPort(SerialPort& port, Console& console, Clock& clock, std::string_view portName) {
  const std::string openText = openTextFor(portName);
  console.write("Attempting to open COM port" + std::string(portName) + "\r\n");
  console.flush();
  if (const std::string refused = refusedAtStartMessage(portName); !refused.empty()) {
    console.writeError(refused);
    return false;
  }
  PortFailure told;
  bool marksSinceTold = false;
  while (true) {
    const double attemptAt = clock.seconds();
    if (tryOpenPort(port, openText)) break;
    const PortFailure failure = port.lastFailure();
    if (failure != told) {
      // Standard error and output may share a terminal: the reason starts on
      // a line of its own when "#" marks are on the current one.
      console.writeError((marksSinceTold ? "\n" : "") +
                         portFailureMessage(failure, portName, stableNamesOf(port.pathDevices())));
      told = failure;
      marksSinceTold = false;
    }
    console.write("#");
    console.flush();
    marksSinceTold = true;
    clock.sleepUntil(attemptAt + kRetryPauseSeconds);
  }
  console.write("COM port OK (" + std::string(portName) + ")\r\n");
  return true;
}

void sendCommand(SerialPort& port, std::uint8_t command) {
  const std::uint8_t message[] = {kMarker, command, '\r', '\n'};
  port.write(message);
}

void sendFileId(SerialPort& port, std::string_view identifier) {
  MessageBuffer message{kMarker, cmd::kFileId};
  message.insert(message.end(), identifier.begin(), identifier.end());
  message.push_back('\r');
  message.push_back('\n');
  port.write(message);
}

}  // namespace ggx
