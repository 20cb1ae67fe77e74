#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "board/serial_line.h"

namespace ggx::bench {
namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

ChildCost costOf(const Child& child, int status, const rusage& usage) {
  ChildCost cost;
  cost.wallSeconds = now() - child.started;
  cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  cost.userSeconds = seconds(usage.ru_utime);
  cost.systemSeconds = seconds(usage.ru_stime);
  cost.peakKilobytes = usage.ru_maxrss;
  return cost;
}

}  // namespace

bool useRealtimeScheduling(bool on) {
  sched_param priority{};
  priority.sched_priority = on ? 10 : 0;
  return sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &priority) == 0;
}

double loadAverage() {
  double load = -1;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  return load;
}

Child startChild(const std::vector<std::string>& argv, const std::string& folder,
                 const std::string& outputPath, bool ownGroup) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Child child;
  child.started = now();
  child.pid = fork();
  if (child.pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    if (ownGroup) setpgid(0, 0);
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(output, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

void stopGroup(const Child& child, double graceSeconds) {
  if (child.pid <= 0) return;
  kill(-child.pid, SIGTERM);
  const double deadline = now() + graceSeconds;
  ChildCost ignored;
  while (!childEnded(child, ignored)) {
    if (now() > deadline) {
      kill(-child.pid, SIGKILL);
      finishChild(child);
      break;
    }
    usleep(20000);
  }
  // What the leader left behind goes with it.
  kill(-child.pid, SIGKILL);
}

double cpuSecondsOf(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  double seconds = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    // The first figure of schedstat: nanoseconds on a CPU.
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long nanoseconds = 0;
    if (!(schedstat >> nanoseconds)) return -1;
    seconds += static_cast<double>(nanoseconds) * 1e-9;
  }
  return error ? -1 : seconds;
}

ChildCost finishChild(const Child& child) {
  int status = 0;
  rusage usage{};
  while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return costOf(child, status, usage);
}

bool childEnded(const Child& child, ChildCost& cost) {
  int status = 0;
  rusage usage{};
  if (wait4(child.pid, &status, WNOHANG, &usage) != child.pid) return false;
  cost = costOf(child, status, usage);
  return true;
}

ChildCost readUntilEnd(const PseudoTerminal& terminal, const Child& child, long lineBaud,
                       const std::function<void(std::span<const std::uint8_t>, double)>& onBytes) {
  std::uint8_t buffer[1 << 16];
  ChildCost cost;
  bool ended = false;
  board::SerialLine line(lineBaud);
  while (true) {
    if (lineBaud > 0 && line.busy()) {
      int waiting = 0;
      if (ioctl(terminal.master(), FIONREAD, &waiting) != 0 || waiting <= 0) {
        line.take(0, now(), false);  // nothing left: the line is idle
        continue;
      }
      const double at = now();
      const std::size_t due =
          std::min({line.carried(at), static_cast<std::size_t>(waiting), sizeof buffer});
      if (due == 0) {
        const double wait = line.carriedAt(1) - at;
        if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6) + 1);
        continue;
      }
      const ssize_t got = read(terminal.master(), buffer, due);
      if (got <= 0) {
        line.take(0, at, false);
        continue;
      }
      const auto taken = static_cast<std::size_t>(got);
      line.take(taken, at, taken < static_cast<std::size_t>(waiting));
      for (std::size_t i = 0; i < taken; ++i) onBytes({buffer + i, 1}, line.completeAt(i));
      continue;
    }
    pollfd input{terminal.master(), POLLIN, 0};
    // Once the child has ended, whatever it wrote is already waiting.
    const int ready = poll(&input, 1, ended ? 0 : 20);
    if (ready > 0 && (input.revents & POLLIN) != 0) {
      if (lineBaud > 0) {
        line.bytesWaiting(now());
        continue;
      }
      const ssize_t got = read(terminal.master(), buffer, sizeof buffer);
      const double at = now();
      if (got > 0) {
        onBytes({buffer, static_cast<std::size_t>(got)}, at);
        continue;
      }
    }
    if (ended) return cost;
    if (ready < 0 && errno != EINTR) return finishChild(child);
    ended = childEnded(child, cost);
  }
}

}  // namespace ggx::bench
