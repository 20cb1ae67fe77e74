#include "reference_pacer.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "link/protocol.h"
#include "process.h"

namespace ggx::bench {
namespace {

constexpr const char* kOption = "--reference-pacer";

void sleepUntil(double deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline);
  until.tv_nsec = static_cast<long>((deadline - std::floor(deadline)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

int pace(const ReferencePacing& pacing) {
  // The same timer slack and line settings as ggx's own clock and port.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int fd = open(pacing.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 1;
  termios settings{};
  if (tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, B57600);
    cfsetospeed(&settings, B57600);
    tcsetattr(fd, TCSANOW, &settings);
  }
  // A payload of zeros: no byte of it is a marker, so the reader sees one
  // step start per write.
  std::vector<std::uint8_t> step(std::max<std::size_t>(pacing.stepBytes, 2), 0);
  step[0] = kMarker;
  step[1] = pacing.firstCommand;
  double mark = now();
  for (int i = 0; i < pacing.steps; ++i) {
    if (!writeAll(fd, step)) return 1;
    const double written = now();
    const double wait = std::nearbyint(pacing.delayMs - (written - mark) * 1e3);
    if (wait >= 1) sleepUntil(written + wait / 1e3);
    mark = now();
  }
  close(fd);
  return 0;
}

}  // namespace

std::vector<std::string> referencePacerArgs(const std::string& self,
                                            const ReferencePacing& pacing) {
  return {self,
          kOption,
          pacing.device,
          std::to_string(pacing.delayMs),
          std::to_string(pacing.steps),
          std::to_string(pacing.stepBytes),
          std::to_string(pacing.firstCommand)};
}

int runReferencePacerIfAsked(const std::vector<std::string>& args) {
  if (args.size() != 6 || args[0] != kOption) return -1;
  ReferencePacing pacing;
  pacing.device = args[1];
  pacing.delayMs = std::atoi(args[2].c_str());
  pacing.steps = std::atoi(args[3].c_str());
  pacing.stepBytes = static_cast<std::size_t>(std::atol(args[4].c_str()));
  pacing.firstCommand = static_cast<std::uint8_t>(std::atoi(args[5].c_str()));
  return pace(pacing);
}

}  // namespace ggx::bench
