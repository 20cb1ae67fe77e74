#include "reference_pacer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "link/protocol.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_serial_port.h"

namespace ggx::bench {
namespace {

constexpr const char* kOption = "--reference-pacer";

int pace(const ReferencePacing& pacing) {
  // ggx's own clock (with its timer slack) and port (with its line settings).
  PosixClock clock;
  PosixSerialPort port;
  if (!port.open({0, pacing.device})) return 1;
  // A payload of zeros: no byte of it is a marker, so the reader sees one
  // step start per write.
  std::vector<std::uint8_t> step(std::max<std::size_t>(pacing.stepBytes, 2), 0);
  step[0] = kMarker;
  step[1] = pacing.firstCommand;
  double mark = clock.seconds();
  for (int i = 0; i < pacing.steps; ++i) {
    port.write(step);
    const double written = clock.seconds();
    const double wait = std::nearbyint(pacing.delayMs - (written - mark) * 1e3);
    if (wait >= 1) clock.sleepUntil(written + wait / 1e3);
    mark = clock.seconds();
  }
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
