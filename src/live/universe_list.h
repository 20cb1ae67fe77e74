// Universe numbers as people read them in a log: runs of consecutive numbers
// written as ranges ("1-20, 22"), and the news of which multicast groups
// ggx-live joined.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ggx::live {

/// Ascending universe numbers as ranges: "1-20, 22, 30-31"; "" for none.
std::string universeRanges(std::span<const int> universes);

/// The log line on the E1.31 multicast groups joined on an interface
/// (`joined`) and not (`missed`, for `why`).
std::string multicastJoinReport(std::string_view interfaceName, std::span<const int> joined,
                                std::span<const int> missed, const std::string& why);

}  // namespace ggx::live
