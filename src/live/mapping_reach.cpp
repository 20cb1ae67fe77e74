#include "live/mapping_reach.h"

#include "live/e131_packet.h"

namespace ggx::live {

namespace {

/// Art-Net's port addresses are 15 bits: net, sub-net and universe.
constexpr std::int64_t kArtNetLastPortAddress = 32767;

std::string span(const char* one, const char* many, std::int64_t first, std::int64_t last) {
  if (first == last) return std::string(one) + " " + std::to_string(first);
  return std::string(many) + " " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

MappingReach mappingReach(const LiveOptions& options) {
  const std::int64_t size = effectiveUniverseSize(options.layout, options.mapping);
  const std::int64_t first =
      options.layout.firstUniverse + (options.mapping.startChannel - 1) / size;
  const std::int64_t last =
      options.layout.firstUniverse + (lastMappedChannel(options.mapping) - 1) / size;
  MappingReach reach;
  bool carried = options.ddp;
  if (options.e131) {
    if (first >= 1 && last <= kE131MaxUniverse) {
      carried = true;
    } else {
      reach.notes.push_back("E1.31 cannot carry " + span("universe", "universes", first, last) +
                            " (its universes are 1 to " + std::to_string(kE131MaxUniverse) + ")");
    }
  }
  if (options.artNet) {
    if (last <= kArtNetLastPortAddress) {
      carried = true;
    } else {
      reach.notes.push_back("Art-Net cannot carry " +
                            span("port address", "port addresses", first, last) + " (they end at " +
                            std::to_string(kArtNetLastPortAddress) + ")");
    }
  }
  if (!carried) {
    reach.refusal = "nothing listened for can carry this mapping: ";
    for (std::size_t i = 0; i < reach.notes.size(); ++i) {
      reach.refusal += (i > 0 ? "; " : "") + reach.notes[i];
    }
    reach.notes.clear();
  }
  return reach;
}

}  // namespace ggx::live
