// What the fuzz targets share: a check that stops the program with a message
// (libFuzzer then keeps the input as a crash); a scratch folder for targets
// that touch files; a file in memory for readers that take a name; and the
// tests' fakes of the platform services, which never wait, held to limits
// that end a run once it has printed, sent or slept more than any sane input
// needs.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/console_services.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"

namespace ggx::fuzz {

/// Stops the program when `holds` is false; the message says what broke.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

/// A private folder under the system's temporary folder, made on first use
/// and removed at exit: files a target writes land there, and a name taken
/// from the input reaches nothing outside it.
inline const std::filesystem::path& scratchFolder() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::filesystem::path* folder = nullptr;
  if (folder == nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ggx-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    folder = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
  }
  return *folder;
}

/// The scratch folder as the current folder for as long as it lives. The
/// fuzzer's own paths (corpus, artifacts) may be relative, so the folder is
/// left again before control returns to it.
class InScratchFolder {
 public:
  InScratchFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(scratchFolder());
  }
  ~InScratchFolder() { std::filesystem::current_path(previous_); }
  InScratchFolder(const InScratchFolder&) = delete;
  InScratchFolder& operator=(const InScratchFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

/// A file in memory, reachable by name as any file is: for readers that take
/// a file name.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
    check(fd_ >= 0, "memfd_create");
  }
  std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }
  /// Holds exactly these bytes from now on; returns the file's name.
  std::string put(const std::uint8_t* data, std::size_t size) const {
    check(ftruncate(fd_, 0) == 0, "ftruncate");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t written = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      check(written > 0, "pwrite");
      done += static_cast<std::size_t>(written);
    }
    return name();
  }

 private:
  int fd_;
};

/// How much one run may do before it is cut short.
struct RunLimits {
  std::size_t consoleBytes = 64 * 1024;
  std::size_t portBytes = 64 * 1024;
  /// A wait is slept in 50 ms slices, each a key check: ten minutes is
  /// twelve thousand of them.
  double virtualSeconds = 600;
};

/// The tests' fakes held to the limits: going over one ends the run through
/// ProgramExit, as a fatal message would. Nothing printed is kept, every
/// reading of the clock costs a microsecond, and the console has no keys
/// (the input has ended, so every key wait returns at once).
struct LimitedServices {
  explicit LimitedServices(const RunLimits& limits = {}) {
    const auto endRun = [] { throw ProgramExit{99}; };
    clock.readCost = 1e-6;
    clock.keepSleeps = false;
    clock.timeBudget = {limits.virtualSeconds, endRun};
    console.keepText = false;
    console.outputBudget = {static_cast<double>(limits.consoleBytes), endRun};
    port.byteBudget = {static_cast<double>(limits.portBytes), endRun};
  }
  LimitedServices(const LimitedServices&) = delete;
  LimitedServices& operator=(const LimitedServices&) = delete;

  testing::FakeClock clock;
  testing::FakeConsole console{clock};
  testing::FakePort port;
  testing::FakeLocalTime localTime;
};

}  // namespace ggx::fuzz
