// Running ggx (and other programs) as a benchmark sees them: a child process
// started in a chosen folder with its console on files, its wall time and
// resource use taken when it ends, and a pseudo-terminal standing in for the
// board's serial port, its master end read with a time stamp per read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/posix/monotonic_seconds.h"
#include "platform/posix/pseudo_terminal.h"

namespace ggx::bench {

/// Seconds on the monotonic clock.
inline double now() {
  return kit::monotonicSeconds();
}

/// Puts this process, and the children it starts from then on, under
/// real-time (first in, first out) scheduling, or back under the ordinary
/// one. False when the system refuses.
bool useRealtimeScheduling(bool on);

/// The system's load average over the last minute.
double loadAverage();

/// The board's end of the serial line: the bench reads the master.
using kit::PseudoTerminal;

/// How a child process ended and what it cost.
struct ChildCost {
  int status = -1;           ///< exit status, or -1 when it did not exit normally
  double wallSeconds = 0;    ///< from just before the start to the reaping
  double userSeconds = 0;    ///< user CPU time
  double systemSeconds = 0;  ///< system CPU time
  long peakKilobytes = 0;    ///< peak resident set size
};

/// A started child process.
struct Child {
  pid_t pid = -1;
  double started = 0;  ///< now() just before the fork
};

/// Starts `argv` (argv[0] a path) in `folder`, standard input from /dev/null,
/// standard output and error to `outputPath`; with `ownGroup`, in a process
/// group of its own that stopGroup ends with everything it started. pid is -1
/// when it failed.
Child startChild(const std::vector<std::string>& argv, const std::string& folder,
                 const std::string& outputPath, bool ownGroup = false);

/// Ends a child started with `ownGroup` and every process of its group
/// (SIGTERM, then SIGKILL after `graceSeconds`), and reaps the child.
void stopGroup(const Child& child, double graceSeconds = 3);

/// The CPU time a running process has used so far, every thread's user and
/// system time together, to the nanosecond (the scheduler's own count); -1
/// when it cannot be read.
double cpuSecondsOf(pid_t pid);

/// Waits for the child to end and reports its cost.
ChildCost finishChild(const Child& child);

/// True when the child has ended (it is then reaped and `cost` filled in).
bool childEnded(const Child& child, ChildCost& cost);

/// Reads the master end until the child ends, handing every read to
/// `onBytes` with the time it returned. With `lineBaud` above 0 the reads go
/// no faster than a serial line of that speed (8N1) carries the bytes, so the
/// child's writes block as on a real port; each byte is then handed on alone,
/// with the time it was complete on the line, and what is still waiting when
/// the child ends is read at the line's speed too. Returns the child's cost.
ChildCost readUntilEnd(const PseudoTerminal& terminal, const Child& child, long lineBaud,
                       const std::function<void(std::span<const std::uint8_t>, double)>& onBytes);

}  // namespace ggx::bench
