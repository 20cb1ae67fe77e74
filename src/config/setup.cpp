#include "config/setup.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

#include "config/line_input.h"
#include "config/settings.h"
#include "link/panel_port.h"
#include "link/port_name.h"
#include "link/port_reasons.h"
#include "platform/files.h"

namespace ggx {
namespace {

constexpr std::string_view kRule = "##################################";
constexpr std::string_view kInputEnded = "SETUP: no answer (input ended)";
constexpr std::string_view kFileFailed = "PIXBOX.DAT cannot be opened";
constexpr std::string_view kNoSetupPossible =
    "ggx: pixbox.dat cannot be opened and standard input has ended, so the setup cannot run; "
    "run ggx on a terminal to set up, or write pixbox.dat (see man ggx)";

// Input has ended (a closed pipe, /dev/null under a service manager): no
// answer can come, so asking again would loop for ever. The message goes on
// a line of its own, after the prompt; standard error says what to do, for
// the log of a run nobody watches.
[[noreturn]] void inputEnded(ConsoleServices& console) {
  console.printLine("");
  console.printError(kNoSetupPossible);
  console.fatal(kInputEnded);
}

// Ctrl-D typed at a question: the user at the terminal gives up; nothing is
// written, and there is nobody to tell to use a terminal or to wait for.
[[noreturn]] void noAnswer(ConsoleServices& console, const LineInput& input) {
  if (!input.quit) inputEnded(console);
  console.printLine("");
  console.printLine(kInputEnded);
  throw ProgramExit{1};
}

std::string probeOpenText(std::string_view device) {
  std::string text(device);
  text += ": ";
  text += kPortOptions;
  return text;
}

void probe(SerialPort& port, ConsoleServices& console, std::string_view device) {
  if (!probePort(port, probeOpenText(device))) return;
  console.printLine(std::string(device) + ": EXISTS");
}

// Devices the system names by path, as the system lists them: opening a USB
// serial device raises DTR, which resets many boards. A stable name stands
// beside its device, ready to be typed as the answer.
void listPathDevices(SerialPort& port, ConsoleServices& console) {
  for (const SerialDeviceEntry& device : port.pathDevices()) {
    std::string line = device.path + ": EXISTS";
    for (const std::string& name : device.stableNames) line += "  " + name + ":";
    console.printLine(line);
  }
}

bool containsNoCase(std::string_view text, std::string_view lowerWord) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find(lowerWord) != std::string::npos;
}

// "COMx:" in any case, or a device path ("/dev/ttyUSB0:") where ports are named by path.
bool portAnswerAccepted(std::string_view answer) {
  if (answer.find(':') == std::string_view::npos) return false;
  return containsNoCase(answer, "com") || answer.front() == '/';
}

std::string askPort(ConsoleServices& console, LineInput& input) {
  while (true) {
    console.print("SETUP: Enter the COM port you wish to use: eg 'COM1:' : ");
    const std::optional<std::string> line = readLineInput(console, input);
    if (!line) noAnswer(console, input);
    std::string answer = firstTextField(*line);
    if (portAnswerAccepted(answer)) return answer;
    console.printLine(" THE FORMAT MUST BE 'COMx:' where x is your port number");
    if (!answer.empty() && answer.front() == '/') {
      console.console().flush();
      console.console().writeError("ggx: a device path needs its trailing colon too: " + answer +
                                   ":\n");
    }
  }
}

std::int32_t askNumber(ConsoleServices& console, LineInput& input, std::string_view prompt) {
  console.print(prompt);
  const std::optional<std::string> line = readLineInput(console, input);
  if (!line) noAnswer(console, input);
  return firstNumberField(*line);
}

// Binary, so the CR LF line ends are written as they are on every system.
std::ofstream createSettingsFile() {
  return std::ofstream(kSettingsFileName, std::ios::binary | std::ios::trunc);
}

}  // namespace

void runSetup(SerialPort& port, ConsoleServices& console) {
  console.printLine("");
  console.printLine("FAILED to open PIXBOX.DAT");
  console.print("Would you like to setup (y/n)? ");
  LineInput input;
  const Key key = console.readKey();
  if (key.empty()) inputEnded(console);
  console.printLine(key);
  if (key != "y" && key != "Y") throw ProgramExit{0};
  input.afterKey = true;

  console.clearScreen();
  console.printLine(kRule);
  console.printLine("PIXBOX Setup");
  console.printLine("TESTING FOR COMPORTS (COM1:-COM40)");
  console.printLine(kRule);
  for (int n = 1; n <= 40; ++n) probe(port, console, "COM" + std::to_string(n));
  listPathDevices(port, console);
  console.printLine("");

  Settings settings;
  settings.portName = askPort(console, input);
  if (!tryOpenPort(port, openTextFor(settings.portName))) {
    const std::string refused = refusedNameMessage(settings.portName);
    console.console().flush();
    console.console().writeError(
        !refused.empty() ? refused
                         : portFailureMessage(port.lastFailure(), settings.portName,
                                              stableNamesOf(port.pathDevices()), false));
    console.fatal("Port " + settings.portName + " cannot be opened");
  }
  port.close();

  // The file is made only once every answer is in: a half-made file would
  // name no port, and the next start would retry that for ever instead of
  // offering the setup again, whether input ended or Ctrl-C or a hang-up
  // ended the questions. Whether it can be made is found out now, as before.
  removeFile(kSettingsFileName);  // a missing file is no error; a folder stays
  if (std::ofstream probe = createSettingsFile(); !probe) {
    console.fatal(kFileFailed, fileFailure(kSettingsFileName, errno));
  }
  removeFile(kSettingsFileName);

  settings.panelCount = askNumber(console, input, "How many panels are on display (1-4)");
  settings.fDelay = askNumber(console, input, "Now enter the frame delay (ms) (normal= 50)");
  settings.hDelay =
      askNumber(console, input, "Now enter the horizontal edge scrolldelay (ms) (normal=50)");
  settings.vDelay =
      askNumber(console, input, "Now enter the vertical edge scroll delay (ms) (normal= 100)");
  settings.rDelay = askNumber(console, input, "Now enter the rotational delay (normal = 0)");

  std::ofstream file = createSettingsFile();
  file << settingsFileText(settings);
  file.close();
  if (file.fail()) {
    const int error = errno;
    removeFile(kSettingsFileName);
    console.fatal(kFileFailed, fileFailure(kSettingsFileName, error));
  }
}

}  // namespace ggx
