// Runs a program the way a user would, for end-to-end tests: arguments, a
// working folder, keys on standard input (a pipe, or a pseudo-terminal for
// raw-terminal tests), standard output and error captured. A child that
// outlives its time is killed, so a test never hangs. Also the temporary
// folders such tests run in, and where the programs under test are.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ggx::testing {

class PtyPair;

/// How a child ended and what it printed.
struct ChildResult {
  bool exited = false;  ///< Ended through exit(); exitStatus holds the status.
  int exitStatus = -1;
  int signal = 0;          ///< The signal that ended it, 0 if none.
  bool timedOut = false;   ///< Killed by the harness when its time ran out.
  std::string output;      ///< Everything written to standard output.
  std::string errors;      ///< Everything written to standard error.
  long peakKilobytes = 0;  ///< The child's peak resident memory.
};

/// What to run and how.
struct ChildOptions {
  std::string program;               ///< Path of the executable.
  std::vector<std::string> args;     ///< Arguments after the program name.
  std::filesystem::path workingDir;  ///< Empty: the test's current folder.
  /// Fed to standard input, which is then closed (pipe), or typed into the
  /// terminal (when `terminal` is set, where input never ends by itself).
  std::string stdinBytes;
  double timeoutSeconds = 10;
  /// When set, standard input is this pseudo-terminal, the child's
  /// controlling terminal, so typed Ctrl-C sends it SIGINT. Output stays a pipe.
  PtyPair* terminal = nullptr;
};

/// A running child; for tests that talk to it while it runs.
class ChildProcess {
 public:
  /// Starts the child. started() says whether the fork worked; a program
  /// that cannot be executed ends at once with exit status 127.
  explicit ChildProcess(const ChildOptions& options);
  /// Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  /// Standard output so far.
  std::string output() const;

  /// Waits until standard output contains `text` or `timeoutSeconds` pass.
  bool waitForOutput(const std::string& text, double timeoutSeconds) const;

  /// Sends a signal to the child.
  void sendSignal(int signalNumber);

  /// Waits for the child to end, killing it when the time given at the start
  /// (counted from the start) runs out; returns how it ended.
  ChildResult finish();

 private:
  void pumpLoop(std::string stdinBytes);

  pid_t pid_ = -1;
  double deadline_ = 0;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string output_;
  std::string errors_;
  bool outputEnded_ = false;
  bool stopPump_ = false;
  std::thread pump_;
  bool finished_ = false;
  ChildResult result_;
};

/// Runs a program to its end with `stdinBytes` on a standard input pipe.
ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingDir, const std::string& stdinBytes,
                     double timeoutSeconds = 10);

/// Runs a program to its end as the options say.
ChildResult runChild(const ChildOptions& options);

/// A fresh, empty folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Writes a file in the folder (bytes as given, no line-end translation).
  void write(const std::string& name, const std::string& bytes) const;
  /// The bytes of a file in the folder; empty when it cannot be read.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

/// The build folder: GGX_BUILD_DIR, or else the folder the test program runs from.
std::filesystem::path buildDir();

/// A program built into the build folder ("ggx", "ggx-board").
std::filesystem::path programPath(const std::string& name);

/// What starts the build folder's programs: GGX_EXEC_PREFIX split at blanks,
/// empty when unset. A cross build's tests set it to the emulator
/// ("/usr/bin/qemu-aarch64"), so that the programs under test run without
/// binfmt. Children whose program sits in the build folder
/// are started through it; a test that starts one through another program
/// (env, faketime) puts it in front of the program's path itself.
std::vector<std::string> execPrefix();

/// The tests run under an emulator (GGX_EXEC_PREFIX is set): for the few tests
/// of what an emulator cannot pass on, which skip themselves and say why.
bool underEmulator();

}  // namespace ggx::testing
