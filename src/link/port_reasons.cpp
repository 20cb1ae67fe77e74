#include "link/port_reasons.h"

#include "link/port_name.h"

namespace ggx {
namespace {

void addLine(std::string& text, std::string_view line, const MessageVoice& voice = {}) {
  text += voice.program;
  text += ": ";
  text += line;
  text += '\n';
}

// The device as the user named it, with the system's device beside it when
// the two differ ("COM3 (/dev/ttyS2)").
std::string deviceLabel(std::string_view portName, const std::string& device) {
  std::string name(portName.substr(0, portName.find(':')));
  if (device.empty() || device == name) return name;
  return name + " (" + device + ")";
}

}  // namespace

std::string portFailureMessage(const PortFailure& failure, std::string_view portName,
                               const std::vector<std::string>& stableNames, bool retrying,
                               const MessageVoice& voice) {
  const std::string cannotOpen = "cannot open " + deviceLabel(portName, failure.device) + ": ";
  std::string text;
  switch (failure.problem) {
    case PortProblem::permissionDenied:
      addLine(text, cannotOpen + "permission denied", voice);
      if (failure.group.empty()) {
        addLine(text, "ask the system's administrator for read and write access to it", voice);
      } else {
        addLine(text,
                "members of the group " + failure.group + " may use it; to join the group, run",
                voice);
        addLine(text, "    sudo usermod -aG " + failure.group + " $USER", voice);
        addLine(text, "then log out and in again", voice);
      }
      break;
    case PortProblem::noSuchDevice:
      addLine(text, cannotOpen + "no such device", voice);
      addLine(text, "check the port name and its trailing colon (COM1:, /dev/ttyUSB0:)", voice);
      if (!stableNames.empty()) {
        addLine(text,
                "serial devices by their stable names (each a port name with its colon):", voice);
        for (const std::string& name : stableNames) addLine(text, "    " + name + ":", voice);
      }
      break;
    case PortProblem::inUse:
      addLine(text, cannotOpen + "in use by another program", voice);
      addLine(text,
              "end the program that holds it (a terminal program, another " +
                  std::string(voice.program) + ")",
              voice);
      break;
    case PortProblem::notASerialPort:
      addLine(text, cannotOpen + "not a serial port", voice);
      addLine(text, "check the port name", voice);
      break;
    case PortProblem::someonesTerminal:
      addLine(text, cannotOpen + "it is another program's terminal (a terminal window, a login)",
              voice);
      addLine(text,
              "nothing is written into a terminal in use; name the board's own port: the path "
              "ggx-board printed, or a USB adapter's /dev/serial/by-id/ name",
              voice);
      break;
    case PortProblem::none:
    case PortProblem::other:
      addLine(text, cannotOpen + (failure.systemText.empty() ? "refused" : failure.systemText),
              voice);
      break;
  }
  if (retrying) {
    addLine(text, "trying again until it opens; Ctrl-C stops " + std::string(voice.program), voice);
  }
  return text;
}

std::string refusedNameMessage(std::string_view portName, const MessageVoice& voice) {
  const std::string name(portName);
  std::string text;
  switch (portNameFault(portName)) {
    case NameFault::none:
      return {};
    case NameFault::empty:
      addLine(text,
              std::string(voice.settingsFile) + " names no serial port (its first line is empty)",
              voice);
      break;
    case NameFault::noColon:
      addLine(text,
              "the port name \"" + name + "\" lacks its trailing colon: write \"" + name +
                  ":\" in " + std::string(voice.settingsFile),
              voice);
      break;
    case NameFault::notAPort:
      addLine(text,
              "\"" + name +
                  "\" is not a port name: use COMn: (COM1: and up) or a device path with "
                  "its colon (/dev/ttyUSB0:)",
              voice);
      break;
  }
  return text;
}

std::string refusedAtStartMessage(std::string_view portName) {
  std::string text = refusedNameMessage(portName);
  if (text.empty()) return text;
  addLine(text,
          "no retry can open it, so ggx ends; correct pixbox.dat, or delete it to run the setup "
          "again");
  return text;
}

std::vector<std::string> stableNamesOf(const std::vector<SerialDeviceEntry>& devices) {
  std::vector<std::string> names;
  for (const SerialDeviceEntry& device : devices) {
    names.insert(names.end(), device.stableNames.begin(), device.stableNames.end());
  }
  return names;
}

}  // namespace ggx
