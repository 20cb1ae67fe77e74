// The reference pacer: the least a sleeping program can do on this machine.
// It writes a step of bytes to a serial device and paces the way ggx paces a
// roll or rotation step (wait what is left of the delay since the last mark,
// rounded to whole milliseconds, to one absolute deadline; then take a fresh
// mark), with no reading, decoding or console work in between. Measured with
// the same reader as ggx, side by side, it shows how much of a period is the
// machine's own wake-up lateness and how much is ggx.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ggx::bench {

struct ReferencePacing {
  std::string device;  ///< the slave end of the pseudo-terminal
  int delayMs = 50;
  int steps = 400;
  std::size_t stepBytes = 800;  ///< bytes of one step: marker, command byte, payload
  std::uint8_t firstCommand = 0;
};

/// The arguments that make ggx-bench run as the reference pacer.
std::vector<std::string> referencePacerArgs(const std::string& self, const ReferencePacing& pacing);

/// Runs the reference pacer when `args` (without the program name) ask for it;
/// returns its exit status, or -1 when they do not.
int runReferencePacerIfAsked(const std::vector<std::string>& args);

}  // namespace ggx::bench
