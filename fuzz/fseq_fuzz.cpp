// The FSEQ reader on any file. The first byte of the input picks the matrix
// mapping; the rest is the file. The reader must never crash, never hand on
// more frames than the header names, and, when it reports no problem, must
// have handed on exactly that many. The input's bytes are also mapped as
// channels, the compiled mapping table held to the plain mapping function.
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "imports/fseq_reader.h"
#include "mapping/mapping_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ggx::MatrixMapping mapping;
  const std::uint8_t options = data[0];
  mapping.channelsPerPixel = (options & 1u) != 0 ? 3 : 1;
  mapping.startChannel = 1 + ((options >> 1) & 7u);
  mapping.vertical = (options & 16u) != 0;
  mapping.serpentine = (options & 32u) != 0;
  mapping.corner = static_cast<ggx::StartCorner>(options >> 6);
  if ((options & 8u) != 0) {
    mapping.width = 8;
    mapping.height = 4;
  }

  // The thresholds and sizes the options leave free come from the second byte.
  ggx::MatrixMapping tabled = mapping;
  const std::uint8_t more = size > 1 ? data[1] : 0;
  tabled.threshold = 1 + more % 255;
  if ((more & 1u) != 0) {
    tabled.width = 1 + more % 96;
    tabled.height = 1 + (more >> 3) % 32;
  }
  const std::span<const std::uint8_t> channels(data + 1, size - 1);
  ggx::fuzz::check(ggx::MappingTable(tabled).picture(channels) ==
                       ggx::mapChannels(tabled, channels, tabled.startChannel),
                   "the mapping table's picture differs from the plain mapping's");

  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  ggx::seq::FseqReader reader;
  if (!reader.open(in).empty()) return 0;
  const ggx::seq::FseqHeader& header = reader.header();
  // A few bytes of zstd can stand for gigabytes of frames: such files are
  // sound, only slow, so the frames are read for headers of modest promise.
  if (std::uint64_t{header.frameCount} * header.channelCount > 64u * 1024 * 1024 ||
      header.frameCount > 20000) {
    return 0;
  }
  std::uint64_t frames = 0;
  const std::string problem = reader.readFrames(mapping, [&](const ggx::DisplayFrame&) {
    ++frames;
    return true;
  });
  ggx::fuzz::check(frames <= header.frameCount, "more frames than the header names");
  ggx::fuzz::check(!problem.empty() || frames == header.frameCount,
                   "no problem reported, but fewer frames than the header names");
  return 0;
}
