// The GIF reader on any file. The first byte of the input picks the fit and
// the threshold; the rest is the file. The reader must never crash, and must
// report a problem whenever it hands on no frame. The count taken from the
// records alone must meet it: the same frames when the reading finds no
// problem, and a problem it finds in the records found by the reading too.
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "imports/gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  // Every frame is composed on the whole canvas: keep canvases small so that a
  // run stays quick (the size bound itself is tested elsewhere).
  const unsigned width = data[7] | (data[8] << 8);
  const unsigned height = data[9] | (data[10] << 8);
  if (std::uint64_t{width} * height > 256 * 256) return 0;
  const std::uint8_t options = data[0];
  const ggx::tools::FitMode fit = static_cast<ggx::tools::FitMode>(options % 3);
  const int threshold = 1 + (options >> 2) * 4;

  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  int frames = 0;
  const std::string problem =
      ggx::seq::readGif(in, fit, threshold, [&](const ggx::DisplayFrame&, int) {
        ++frames;
        return true;
      });
  ggx::fuzz::check(!problem.empty() || frames > 0, "no frame and no problem");

  std::istringstream again(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  std::uint64_t counted = 0;
  const std::string countProblem =
      ggx::seq::countGifFrames(again, std::numeric_limits<std::uint64_t>::max(), counted);
  if (problem.empty()) {
    ggx::fuzz::check(countProblem.empty(), "a problem counting a GIF read without one");
    ggx::fuzz::check(counted == static_cast<std::uint64_t>(frames),
                     "counted other frames than read");
  } else {
    ggx::fuzz::check(!countProblem.empty() || counted >= static_cast<std::uint64_t>(frames),
                     "fewer frames counted than read before a problem");
  }
  if (!countProblem.empty()) {
    ggx::fuzz::check(!problem.empty(), "a problem in the records the reading did not find");
  }
  return 0;
}
