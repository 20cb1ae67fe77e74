#include "link/panel_port.h"

#include <string>

#include "link/port_name.h"

namespace ggx {

bool tryOpenPort(SerialPort& port, std::string_view openText) {
  const auto target = acceptPortName(openText);
  if (!target) return false;
  return port.open(*target);
}

void connectPort(SerialPort& port, Console& console, std::string_view portName) {
  const std::string openText = openTextFor(portName);
  console.write("Attempting to open COM port" + std::string(portName) + "\r\n");
  console.flush();
  while (!tryOpenPort(port, openText)) {
    console.write("#");
    console.flush();
  }
  console.write("COM port OK (" + std::string(portName) + ")\r\n");
}

void writePort(SerialPort& port, std::span<const std::uint8_t> bytes) {
  port.write(bytes);
}

void closePort(SerialPort& port) {
  port.close();
}

void sendCommand(SerialPort& port, std::uint8_t command) {
  const std::uint8_t message[] = {kMarker, command, '\r', '\n'};
  writePort(port, message);
}

void sendFileId(SerialPort& port, std::string_view identifier) {
  MessageBuffer message{kMarker, cmd::kFileId};
  message.insert(message.end(), identifier.begin(), identifier.end());
  message.push_back('\r');
  message.push_back('\n');
  writePort(port, message);
}

void writeMessages(SerialPort& port, const MessageBuffer& buffer) {
  writePort(port, buffer);
}

}  // namespace ggx
