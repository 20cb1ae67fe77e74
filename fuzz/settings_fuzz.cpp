// The configuration loader on any file: "pixbox.dat" may be written by hand,
// cut short or damaged. Whatever it holds, loading gives settings and never
// fails, and the file the setup dialogue would write for those settings loads
// back to the same settings.
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "fuzz_support.h"

using ggx::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ggx::MemorySource file(text);
  const ggx::Settings settings = ggx::loadSettings(file);

  check(settings.portName.find('\n') == std::string::npos, "the port name is one line");
  check(settings.portName.empty() || settings.portName.back() != ' ',
        "trailing blanks are removed from the port name");
  check(text.starts_with(settings.portName), "the port name is the start of the first line");

  const std::string echo = ggx::settingsEcho(settings);
  check(echo.starts_with("F_delay=") && echo.ends_with("\r\n"), "the echo has its three lines");

  ggx::MemorySource written(ggx::settingsFileText(settings));
  check(ggx::loadSettings(written) == settings, "a written file loads back the same");
  return 0;
}
