#include "live/universe_list.h"

namespace ggx::live {

std::string universeRanges(std::span<const int> universes) {
  std::string text;
  for (std::size_t first = 0; first < universes.size();) {
    std::size_t last = first;
    while (last + 1 < universes.size() && universes[last + 1] == universes[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(universes[first]);
    if (last > first) text += "-" + std::to_string(universes[last]);
    first = last + 1;
  }
  return text;
}

std::string multicastJoinReport(std::string_view interfaceName, std::span<const int> joined,
                                std::span<const int> missed, const std::string& why) {
  const std::string on = "E1.31 multicast on " + std::string(interfaceName) + ": ";
  if (missed.empty()) return on + "joined universes " + universeRanges(joined);
  if (joined.empty()) return on + "not joined (" + why + ")";
  return on + "joined universes " + universeRanges(joined) + "; not universes " +
         universeRanges(missed) + " (" + why + ")";
}

}  // namespace ggx::live
