// Script tokens through the whole interpreter: the input is a script file,
// run the way "ggx script" runs it, with a settings file and two small
// sequence files beside it and a port and console that record and never
// wait. Any token may come: commands with any argument, file names, quoted
// tokens, lines cut at the field limit. A run must end by itself (at the end
// of the script, an empty token or a fatal message) or be cut short by the
// budget of a command that was asked to go on for long: a repeat count in
// the millions, a loop without a key, a delay of days.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "interp/run.h"

namespace {

using ggx::fuzz::check;

constexpr const char* kScriptName = "s";

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file << bytes;
  check(file.good(), "cannot write a file in the scratch folder");
}

/// The folder every run starts from: settings, sequence files "a" and "b".
void prepareFolder() {
  writeFile("pixbox.dat", "COM1:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
  writeFile("a",
            "<Sequence>\r\n<Frames>\r\n"
            "<Frame length=\"50\">AAAAAB8AXwA=</Frame>\r\n"
            "<Frame length=\"50\">BQA8AA==</Frame>\r\n"
            "</Frames>\r\n");
  writeFile("b", "Frames\n<Frame length=\"50\"></Frame>\n<Frame x=\"1\">/AAAAP8A</Frame>\nend\n");
}

/// Removes what an earlier run left (export files), keeping the fixed files.
void tidyFolder() {
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name != "pixbox.dat" && name != "a" && name != "b") leftovers.push_back(entry.path());
  }
  for (const auto& path : leftovers) std::filesystem::remove_all(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ggx::fuzz::InScratchFolder inScratch;
  static bool prepared = false;
  if (!prepared) {
    prepareFolder();
    prepared = true;
  }
  tidyFolder();

  // Every name stays inside the scratch folder: a file operand such as
  // "/dev/zero" would be a file without end, which is the user's to choose
  // and no input fault.
  std::string script(reinterpret_cast<const char*>(data), size);
  for (char& c : script) {
    if (c == '/') c = '_';
  }
  writeFile(kScriptName, script);

  ggx::fuzz::LimitedServices fakes;
  fakes.port.keepWrites = false;
  const int status = ggx::runProgram({"ggx", kScriptName},
                                     {fakes.port, fakes.console, fakes.clock, fakes.localTime});
  check(status == 0 || status == 1 || status == 99, "a run ends with 0, 1 or a spent budget");
  check(!fakes.port.isOpen(), "the port is closed at the end of the run");
  return 0;
}
