// Whether the protocols listened for can carry the channels a mapping reads:
// E1.31 numbers universes 1 to 63999, Art-Net port addresses 0 to 32767. A
// mapping that none of them can carry would never show anything, so it is
// refused; one that only some can carry is worth a word in the log.
#pragma once

#include <string>
#include <vector>

#include "live/live_options.h"

namespace ggx::live {

struct MappingReach {
  /// Why nothing listened for can carry the mapping; "" when something can.
  std::string refusal;
  /// For each protocol listened for that cannot carry it all: why.
  std::vector<std::string> notes;
};

MappingReach mappingReach(const LiveOptions& options);

}  // namespace ggx::live
