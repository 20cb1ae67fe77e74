// What the fault tests share: sequence files made from pixel lists, the bytes
// the driver sends for them, a keyboard terminal for runs that wait for keys,
// and the peak memory of a running child.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "link/display.h"
#include "link/protocol.h"
#include "support/frame_text.h"

namespace ggx::testing {

inline std::string frameLine(const std::vector<Pixel>& pixels) {
  return "    <Frame length=\"50\">" + pixelData(pixels) + "</Frame>\r\n";
}

/// A sequence file as the sequencer writes it.
inline std::string sequenceOf(const std::vector<std::vector<Pixel>>& frames) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<Sequence>\r\n  <Frames>\r\n";
  for (const auto& pixels : frames) text += frameLine(pixels);
  return text + "  </Frames>\r\n</Sequence>\r\n";
}

/// The whole-frame messages of four panels.
inline MessageBuffer wholeFrameBytes(const std::vector<Pixel>& pixels) {
  const DisplayFrame frame = frameOf(pixels);
  MessageBuffer bytes;
  for (int panel : {3, 1, 4, 2}) appendFrameLoad(bytes, panel, frame.panel(panel));
  return bytes;
}

/// Bytes from a fixed seed: the same "random" file on every run.
inline std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

/// The most memory a process has held so far (VmHWM), in kB; -1 when unknown.
inline long peakMemoryKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace ggx::testing
