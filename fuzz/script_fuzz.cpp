// Script tokens through the whole interpreter: the input is a script file,
// run the way "ggx script" runs it, with a settings file and two small
// sequence files beside it and a port and console that record and never
// wait. Any token may come: commands with any argument, file names (a path
// included), quoted tokens, lines cut at the field limit. A run must end by
// itself (at the end of the script, an empty token or a fatal message) or be
// cut short by the budget of a command that was asked to go on for long: a
// repeat count in the millions, a loop without a key, a delay of days.
//
// Every text the run reads (script, settings, sequences) is held in memory;
// no other name can be read. Only a frame export writes a file: the run
// works in a scratch folder of its own, and after every input that may have
// written one the target checks that nothing appeared outside that folder
// (the export's two name characters may be a slash), then empties it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "interp/run.h"
#include "services/text_source.h"

namespace {

using ggx::fuzz::check;

constexpr const char* kScriptName = "s";

/// The texts beside the script: settings, sequence files "a" and "b".
const std::map<std::string, std::string, std::less<>>& fixedFiles() {
  static const auto* files = new std::map<std::string, std::string, std::less<>>{
      {"pixbox.dat", "COM1:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n"},
      {"a",
       "<Sequence>\r\n<Frames>\r\n"
       "<Frame length=\"50\">AAAAAB8AXwA=</Frame>\r\n"
       "<Frame length=\"50\">BQA8AA==</Frame>\r\n"
       "</Frames>\r\n"},
      {"b", "Frames\n<Frame length=\"50\"></Frame>\n<Frame x=\"1\">/AAAAP8A</Frame>\nend\n"},
  };
  return *files;
}

/// The names in a folder, "." and ".." left out.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  check(dir != nullptr, "cannot list a folder");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace(name);
  }
  ::closedir(dir);
  return names;
}

/// The scratch folder the runs work in, inside a fence folder of its own
/// that holds nothing else; and the root folder as it was at the start. A
/// name that leaves the scratch folder can only reach these two: an export
/// name has two characters before ".dat", too few for "../".
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ggx-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    fence_ = pattern;
    work_ = fence_ + "/work";
    check(::mkdir(work_.c_str(), 0700) == 0, "cannot make a scratch folder");
    root_ = namesIn("/");
    stamp_ = stampOf();
  }

  const std::string& work() const { return work_; }

  /// True when the folder was changed since the last look. A change within
  /// the file system's time step can go unseen, so an input that asks for
  /// an export is looked after in any case.
  bool changed() const {
    const struct timespec now = stampOf();
    return now.tv_sec != stamp_.tv_sec || now.tv_nsec != stamp_.tv_nsec;
  }

  /// Stops the program when a file appeared outside the scratch folder;
  /// removes what the run left inside it.
  void checkAndEmpty() {
    const std::set<std::string> fence = namesIn(fence_);
    if (fence != std::set<std::string>{"work"} || namesIn("/") != root_) {
      std::fprintf(stderr, "a file appeared outside the scratch folder %s\n", work_.c_str());
      check(false, "every file a run writes stays inside its scratch folder");
    }
    for (const std::string& name : namesIn(work_)) {
      std::error_code ignored;
      std::filesystem::remove_all(work_ + "/" + name, ignored);
    }
    stamp_ = stampOf();
  }

  void removeAll() const {
    std::error_code ignored;
    std::filesystem::remove_all(fence_, ignored);
  }

 private:
  struct timespec stampOf() const {
    struct stat status {};
    check(::stat(work_.c_str(), &status) == 0, "the scratch folder is gone");
    return status.st_mtim;
  }

  std::string fence_;
  std::string work_;
  std::set<std::string> root_;
  struct timespec stamp_ {};
};

Scratch& scratch() {
  // Never destroyed: the clean-up at exit still needs it.
  static Scratch* folder = [] {
    auto* made = new Scratch;
    std::atexit([] { scratch().removeAll(); });
    return made;
  }();
  return *folder;
}

/// True when the script may export frames: a command token starting "#W"
/// (commands are upper-cased).
bool mayExport(std::string_view script) {
  for (std::size_t at = script.find('#'); at != std::string_view::npos;
       at = script.find('#', at + 1)) {
    if (at + 1 < script.size() && (script[at + 1] == 'W' || script[at + 1] == 'w')) return true;
  }
  return false;
}

/// The current folder, for as long as it lives; left again before control
/// returns to the fuzzer, whose own paths may be relative.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const auto openText = [script](const std::string& name) -> std::unique_ptr<ggx::TextSource> {
    if (name == kScriptName) return std::make_unique<ggx::MemorySource>(std::string(script));
    const auto& files = fixedFiles();
    const auto file = files.find(name);
    if (file == files.end()) return nullptr;
    return std::make_unique<ggx::MemorySource>(file->second);
  };

  // A loop without a key or a long delay gains no new path after its first
  // rounds: the limits are set low, to end such runs in a few hundred.
  ggx::fuzz::LimitedServices fakes(
      {.consoleBytes = 8 * 1024, .portBytes = 32 * 1024, .virtualSeconds = 30});
  fakes.port.keepWrites = false;
  int status = 0;
  {
    const InFolder inScratch(scratch().work());
    status = ggx::runProgram({"ggx", kScriptName},
                             {fakes.port, fakes.console, fakes.clock, fakes.localTime, openText});
  }
  if (mayExport(script) || scratch().changed()) scratch().checkAndEmpty();
  check(status == 0 || status == 1 || status == 99, "a run ends with 0, 1 or a spent budget");
  check(!fakes.port.isOpen(), "the port is closed at the end of the run");
  return 0;
}
