// The setup dialogue with any answers: the input is typed at the console, a
// key per byte (an ESC and the byte after it make one key of two bytes). Its
// line input, the port-answer check and the file it writes are all crossed.
// A finished setup writes a settings file that reads back to the settings
// written (trailing blanks of the port answer are written and dropped on
// reading, which leaves the same device), with a port name that can open; a
// declined or failed
// setup leaves no settings file behind, so the next start offers setup again.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/settings.h"
#include "config/setup.h"
#include "fuzz_support.h"
#include "link/port_name.h"
#include "services/text_source.h"

namespace {

using ggx::fuzz::check;

void typeKeys(ggx::testing::FakeConsole& console, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    ggx::Key key(1, static_cast<char>(data[i]));
    if (data[i] == 0x1b && i + 1 < size) key += static_cast<char>(data[++i]);
    console.keyAt(0, key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ggx::fuzz::InScratchFolder inScratch;
  std::error_code ignored;
  std::filesystem::remove(ggx::kSettingsFileName, ignored);

  ggx::fuzz::LimitedServices fakes;
  fakes.port.keepWrites = false;
  typeKeys(fakes.console, data, size);
  ggx::ConsoleServices console(fakes.console, fakes.clock);
  int status = -1;
  try {
    ggx::runSetup(fakes.port, console);
  } catch (const ggx::ProgramExit& exit) {
    status = exit.status;
  }
  check(status == -1 || status == 0 || status == 1 || status == 99,
        "setup ends written, declined, failed or out of budget");
  if (status == 99) return 0;  // cut short by the fuzzing budget, not by the dialogue
  check(!fakes.port.isOpen(), "setup leaves the port closed");

  const bool finished = std::filesystem::exists(ggx::kSettingsFileName);
  check(finished == (status == -1), "a settings file is left exactly when setup finished");
  if (!finished) return 0;

  std::ifstream file(ggx::kSettingsFileName, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ggx::MemorySource source(text);
  const ggx::Settings settings = ggx::loadSettings(source);
  const std::string writtenName = text.substr(0, text.find("\r\n"));
  std::string trimmedName = writtenName;
  trimmedName.erase(trimmedName.find_last_not_of(' ') + 1);
  const std::string expected = trimmedName + text.substr(writtenName.size());
  check(ggx::settingsFileText(settings) == expected,
        "the settings file reads back to the settings written");
  check(ggx::portNameFault(settings.portName) == ggx::NameFault::none,
        "setup writes only a port name that can open");
  const std::optional<ggx::PortTarget> written = ggx::acceptPortName(ggx::openTextFor(writtenName));
  const std::optional<ggx::PortTarget> read =
      ggx::acceptPortName(ggx::openTextFor(settings.portName));
  check(written && read && written->comNumber == read->comNumber &&
            written->devicePath == read->devicePath,
        "the port name read back names the device setup opened");
  return 0;
}
