// The sequence maker's picture reader: any bytes as a PNG, with the first two
// bytes choosing the fit mode and the threshold as --fit and --threshold do.
// A picture that is refused says why; a picture that is read, written back
// as the board's snapshot at any scale, reads back to the same display.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "imports/display_png.h"

using ggx::fuzz::check;
using ggx::fuzz::MemoryFile;
using ggx::tools::FitMode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemoryFile picture("picture");
  static const MemoryFile snapshot("snapshot");
  if (size < 2) return 0;
  std::optional<FitMode> fit;
  switch (data[0] % 4) {
    case 1:
      fit = FitMode::Fit;
      break;
    case 2:
      fit = FitMode::Fill;
      break;
    case 3:
      fit = FitMode::None;
      break;
    default:
      break;
  }
  const int threshold = data[1] == 0 ? 128 : data[1];
  const int scale = data[0] / 4 % 5 + 1;

  std::string error;
  const std::optional<ggx::DisplayFrame> frame =
      ggx::tools::readDisplayPng(picture.put(data + 2, size - 2), error, threshold, fit);
  if (!frame) {
    check(!error.empty(), "a refused picture says why");
    return 0;
  }

  const std::string written = ggx::writeDisplayPng(snapshot.name(), *frame, scale);
  check(written.empty(), "a display is written as a PNG");
  std::string rereadError;
  const std::optional<ggx::DisplayFrame> reread =
      ggx::tools::readDisplayPng(snapshot.name(), rereadError);
  check(reread.has_value(), "a written snapshot reads back");
  check(*reread == *frame, "a snapshot reads back to the display it shows");
  return 0;
}
