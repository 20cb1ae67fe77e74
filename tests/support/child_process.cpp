#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/posix/monotonic_seconds.h"
#include "support/pty_pair.h"

namespace ggx::testing {
namespace {

using kit::monotonicSeconds;
using kit::secondsUntil;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  // A child that exits without reading all its input would otherwise kill
  // the test program with SIGPIPE when the rest is written.
  signal(SIGPIPE, SIG_IGN);
  deadline_ = monotonicSeconds() + options.timeoutSeconds;

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return;
  }

  // Everything the child needs is made before fork: the test program has
  // threads, so between fork and exec only async-signal-safe calls are safe.
  std::vector<std::string> argvText;
  if (std::filesystem::path(options.program).parent_path() == buildDir()) argvText = execPrefix();
  argvText.push_back(options.program);
  argvText.insert(argvText.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string workingDir = options.workingDir.string();
  const std::string terminalPath = options.terminal ? options.terminal->slavePath() : "";

  pid_ = fork();
  if (pid_ == 0) {
    signal(SIGPIPE, SIG_DFL);  // ignored dispositions would outlive exec
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!terminalPath.empty()) {
      // A session of its own whose controlling terminal is the pseudo-terminal.
      setsid();
      const int terminal = ::open(terminalPath.c_str(), O_RDWR);
      if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(127);
      dup2(terminal, 0);
      if (terminal > 2) ::close(terminal);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(127);
    // A program under test never opens a window on the desktop of whoever runs
    // the tests: it would wait there for a key nobody presses.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execv(argv[0], argv.data());
    _exit(127);
  }

  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  if (pid_ < 0) {
    ::close(in[1]);
    closeFd(stdoutFd_);
    closeFd(stderrFd_);
    return;
  }
  std::string pipeInput;
  if (options.terminal) {
    ::close(in[1]);
    options.terminal->type(options.stdinBytes);
  } else {
    stdinFd_ = in[1];
    fcntl(stdinFd_, F_SETFL, O_NONBLOCK);
    pipeInput = options.stdinBytes;
  }
  pump_ = std::thread([this, input = std::move(pipeInput)] { pumpLoop(input); });
}

ChildProcess::~ChildProcess() {
  if (started() && !finished_) {
    kill(pid_, SIGKILL);
    finish();
  }
}

void ChildProcess::pumpLoop(std::string input) {
  std::size_t inputDone = 0;
  if (input.empty()) closeFd(stdinFd_);
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    {
      std::lock_guard lock(mutex_);
      if (stopPump_) break;
    }
    pollfd fds[3] = {{outOpen ? stdoutFd_ : -1, POLLIN, 0},
                     {errOpen ? stderrFd_ : -1, POLLIN, 0},
                     {stdinFd_, POLLOUT, 0}};
    if (poll(fds, 3, 50) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) {
      const ssize_t written = ::write(stdinFd_, input.data() + inputDone, input.size() - inputDone);
      if (written > 0) inputDone += static_cast<std::size_t>(written);
      // All fed, or the child has closed its end: either way input is over.
      if (inputDone == input.size() || (written < 0 && errno != EAGAIN && errno != EINTR)) {
        closeFd(stdinFd_);
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (got <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
      } else {
        (i == 0 ? output_ : errors_).append(buffer, static_cast<std::size_t>(got));
      }
      changed_.notify_all();
    }
  }
  closeFd(stdinFd_);
  std::lock_guard lock(mutex_);
  outputEnded_ = true;
  changed_.notify_all();
}

std::string ChildProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

bool ChildProcess::waitForOutput(const std::string& text, double timeoutSeconds) const {
  const double deadline = std::min(monotonicSeconds() + timeoutSeconds, deadline_);
  std::unique_lock lock(mutex_);
  while (output_.find(text) == std::string::npos) {
    if (outputEnded_ || monotonicSeconds() >= deadline) return false;
    changed_.wait_for(lock, secondsUntil(deadline));
  }
  return true;
}

void ChildProcess::sendSignal(int signalNumber) {
  if (started() && !finished_) kill(pid_, signalNumber);
}

ChildResult ChildProcess::finish() {
  if (finished_ || !started()) return result_;
  {
    std::unique_lock lock(mutex_);
    while (!outputEnded_ && monotonicSeconds() < deadline_)
      changed_.wait_for(lock, secondsUntil(deadline_));
  }
  int status = 0;
  struct rusage usage {};
  while (true) {
    const pid_t reaped = wait4(pid_, &status, WNOHANG, &usage);
    if (reaped == pid_ || (reaped < 0 && errno != EINTR)) break;
    if (monotonicSeconds() >= deadline_) {
      kill(pid_, SIGKILL);
      result_.timedOut = true;
      while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    // Output still held by a grandchild is not waited for.
    std::lock_guard lock(mutex_);
    stopPump_ = true;
  }
  pump_.join();
  result_.peakKilobytes = usage.ru_maxrss;  // Linux counts it in kilobytes
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
  finished_ = true;

  result_.exited = WIFEXITED(status);
  result_.exitStatus = result_.exited ? WEXITSTATUS(status) : -1;
  result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::lock_guard lock(mutex_);
  result_.output = output_;
  result_.errors = errors_;
  return result_;
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingDir, const std::string& stdinBytes,
                     double timeoutSeconds) {
  ChildOptions options;
  options.program = program;
  options.args = args;
  options.workingDir = workingDir;
  options.stdinBytes = stdinBytes;
  options.timeoutSeconds = timeoutSeconds;
  return runChild(options);
}

ChildResult runChild(const ChildOptions& options) {
  ChildProcess child(options);
  return child.finish();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ggx-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(path_ / name);
}

std::filesystem::path buildDir() {
  if (const char* dir = std::getenv("GGX_BUILD_DIR"); dir != nullptr && *dir != '\0') return dir;
  // Test programs are built into the top of the build folder, beside ggx.
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
}

std::vector<std::string> execPrefix() {
  std::vector<std::string> words;
  const char* prefix = std::getenv("GGX_EXEC_PREFIX");
  if (prefix == nullptr) return words;
  std::istringstream in(prefix);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool underEmulator() {
  return !execPrefix().empty();
}

std::filesystem::path programPath(const std::string& name) {
  return buildDir() / name;
}

}  // namespace ggx::testing
