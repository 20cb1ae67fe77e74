// What the fuzz targets share: a check that stops the program with a message
// (libFuzzer then keeps the input as a crash); a scratch folder for targets
// that touch files; and platform services that never wait and never run
// unbounded: a console that counts what it is given, a clock whose sleeps
// only move virtual time, and budgets that end a run (through ProgramExit, as
// a fatal message would) once it has printed, sent or slept more than any
// sane input needs.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_port.h"
#include "services/console_services.h"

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

/// How much one run may do before it is cut short.
struct Budget {
  std::size_t consoleBytes = 64 * 1024;
  std::size_t portBytes = 64 * 1024;
  /// A wait is slept in 50 ms slices, each a key check: ten minutes is
  /// twelve thousand of them.
  double virtualSeconds = 600;
};

/// A console with no keys (the input has ended, so every key wait returns at
/// once) that keeps only a count of what is printed.
class CountingConsole final : public Console {
 public:
  explicit CountingConsole(std::size_t limit) : limit_(limit) {}
  void write(std::string_view text) override {
    written_ += text.size();
    if (written_ > limit_) throw ProgramExit{99};
  }
  void clearScreen() override {}
  void flush() override {}
  void collectKeys(std::deque<Key>&) override {}
  bool awaitKeys() override { return false; }
  bool openWindow() override { return false; }
  std::size_t written() const { return written_; }

 private:
  std::size_t limit_;
  std::size_t written_ = 0;
};

/// Virtual time: sleeping moves it on at once; reading it costs a microsecond,
/// so that a loop that waits for the clock alone still comes to an end.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double limit) : limit_(limit) {}
  double seconds() override {
    now_ += 1e-6;
    return now_;
  }
  void sleepUntil(double deadline) override {
    if (deadline > now_) now_ = deadline;
    if (now_ > limit_) throw ProgramExit{99};
  }

 private:
  double limit_;
  double now_ = 0;
};

class FixedLocalTime final : public LocalTime {
 public:
  LocalDateTime now() override { return {2009, 12, 24, 23, 59, 30}; }
};

/// A port that opens any target and records every write as one chunk, up to a budget.
class RecordingPort final : public SerialPort {
 public:
  explicit RecordingPort(std::size_t limit) : limit_(limit) {}
  bool open(const PortTarget&) override {
    open_ = true;
    return true;
  }
  void write(std::span<const std::uint8_t> bytes) override {
    written_ += bytes.size();
    if (written_ > limit_) throw ProgramExit{99};
    if (keepWrites) writes.emplace_back(bytes.begin(), bytes.end());
  }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }

  bool keepWrites = true;
  std::vector<std::vector<std::uint8_t>> writes;

 private:
  std::size_t limit_;
  std::size_t written_ = 0;
  bool open_ = false;
};

}  // namespace ggx::fuzz
