#include "config/settings.h"

#include "config/number_reader.h"

namespace ggx {
namespace {

// One line up to LF, a CR before it dropped; empty once the file has ended.
std::string readLine(std::istream& file) {
  std::string line;
  if (!std::getline(file, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A number in the echo: a blank before it when 0 or more, its minus sign otherwise.
std::string echoNumber(std::int32_t value) {
  return value >= 0 ? " " + std::to_string(value) : std::to_string(value);
}

}  // namespace

Settings loadSettings(std::istream& file) {
  Settings settings;
  settings.portName = readLine(file);
  settings.portName.erase(settings.portName.find_last_not_of(' ') + 1);
  for (std::int32_t* field : {&settings.panelCount, &settings.fDelay, &settings.hDelay,
                              &settings.vDelay, &settings.rDelay}) {
    *field = readInteger(readLine(file));
  }
  return settings;
}

std::string settingsEcho(const Settings& settings) {
  return "F_delay=" + echoNumber(settings.fDelay) + " H_delay=" + echoNumber(settings.hDelay) +
         "\r\n" + "V_delay=" + echoNumber(settings.vDelay) +
         " R_delay=" + echoNumber(settings.rDelay) + "\r\n" +
         "Number of Panels=" + echoNumber(settings.panelCount) + "\r\n";
}

std::string settingsFileText(const Settings& settings) {
  std::string text = settings.portName + "\r\n";
  for (std::int32_t value :
       {settings.panelCount, settings.fDelay, settings.hDelay, settings.vDelay, settings.rDelay}) {
    text += std::to_string(value) + "\r\n";
  }
  return text;
}

}  // namespace ggx
