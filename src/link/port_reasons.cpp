#include "link/port_reasons.h"

#include "link/port_name.h"

namespace ggx {
namespace {

constexpr std::string_view kPrefix = "ggx: ";
constexpr std::string_view kKeepsTrying = "ggx: trying again until it opens; Ctrl-C stops ggx\n";

void addLine(std::string& text, std::string_view line) {
  text += kPrefix;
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
                               const std::vector<std::string>& stableNames, bool retrying) {
  const std::string cannotOpen = "cannot open " + deviceLabel(portName, failure.device) + ": ";
  std::string text;
  switch (failure.problem) {
    case PortProblem::permissionDenied:
      addLine(text, cannotOpen + "permission denied");
      if (failure.group.empty()) {
        addLine(text, "ask the system's administrator for read and write access to it");
      } else {
        addLine(text,
                "members of the group " + failure.group + " may use it; to join the group, run");
        addLine(text, "    sudo usermod -aG " + failure.group + " $USER");
        addLine(text, "then log out and in again");
      }
      break;
    case PortProblem::noSuchDevice:
      addLine(text, cannotOpen + "no such device");
      addLine(text, "check the port name and its trailing colon (COM1:, /dev/ttyUSB0:)");
      if (!stableNames.empty()) {
        addLine(text, "serial devices by their stable names (each a port name with its colon):");
        for (const std::string& name : stableNames) addLine(text, "    " + name + ":");
      }
      break;
    case PortProblem::inUse:
      addLine(text, cannotOpen + "in use by another program");
      addLine(text, "end the program that holds it (a terminal program, another ggx)");
      break;
    case PortProblem::notASerialPort:
      addLine(text, cannotOpen + "not a serial port");
      addLine(text, "check the port name");
      break;
    case PortProblem::none:
    case PortProblem::other:
      addLine(text, cannotOpen + (failure.systemText.empty() ? "refused" : failure.systemText));
      break;
  }
  if (retrying) text += kKeepsTrying;
  return text;
}

std::string refusedNameMessage(std::string_view portName) {
  const std::string name(portName);
  std::string text;
  switch (portNameFault(portName)) {
    case NameFault::none:
      return {};
    case NameFault::empty:
      addLine(text, "pixbox.dat names no serial port (its first line is empty)");
      break;
    case NameFault::noColon:
      addLine(text, "the port name \"" + name + "\" lacks its trailing colon: write \"" + name +
                        ":\" in pixbox.dat");
      break;
    case NameFault::notAPort:
      addLine(text, "\"" + name +
                        "\" is not a port name: use COMn: (COM1: and up) or a device path with "
                        "its colon (/dev/ttyUSB0:)");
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
