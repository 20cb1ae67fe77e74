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

namespace ggx::testing {

struct Pixel {
  int y, x;
};

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = bytes[i];
    const unsigned b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const unsigned b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    text += kAlphabet[b0 >> 2];
    text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    text += i + 1 < bytes.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[b2 & 63] : '=';
  }
  return text;
}

/// The base64 records of a frame's pixels.
inline std::string frameData(const std::vector<Pixel>& pixels) {
  std::vector<std::uint8_t> records;
  for (const Pixel& p : pixels) {
    records.insert(records.end(),
                   {static_cast<std::uint8_t>(p.y), 0, static_cast<std::uint8_t>(p.x), 0});
  }
  return base64(records);
}

inline std::string frameLine(const std::vector<Pixel>& pixels) {
  return "    <Frame length=\"50\">" + frameData(pixels) + "</Frame>\r\n";
}

/// A sequence file as the sequencer writes it.
inline std::string sequenceOf(const std::vector<std::vector<Pixel>>& frames) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<Sequence>\r\n  <Frames>\r\n";
  for (const auto& pixels : frames) text += frameLine(pixels);
  return text + "  </Frames>\r\n</Sequence>\r\n";
}

inline DisplayFrame frameOf(const std::vector<Pixel>& pixels) {
  DisplayFrame frame;
  for (const Pixel& p : pixels) lightDisplayPixel(frame, p.y, p.x);
  return frame;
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
