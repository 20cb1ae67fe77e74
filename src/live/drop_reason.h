// Why a received datagram lit nothing. Every dropped datagram is counted under
// one of these, so the status line can say what a sender does wrong.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace ggx::live {

enum class DropReason {
  Short,        ///< shorter than its header, or than the length it declares
  Malformed,    ///< a field holds a value the protocol does not allow
  OtherType,    ///< a packet of the protocol that carries no pixels (or one we do not use)
  Unmapped,     ///< pixel data for a universe or range the mapping does not use
  OutOfOrder,   ///< E1.31 sequence number older than, or equal to, the last one
  Preview,      ///< E1.31 data marked for visualisers only
  Outranked,    ///< E1.31 from a source of lower priority than the one shown
  TurnedAway,   ///< E1.31 from a new source while the tracked sources are at their cap
  RateLimited,  ///< an ArtPoll that came too soon after the last ones answered
  AwaitingSync,  ///< data held for a sync packet, replaced or let go before one came
};

inline constexpr std::size_t kDropReasonCount = 10;

/// A short lower-case name for logs and the status line.
constexpr std::string_view dropReasonName(DropReason reason) {
  constexpr std::array<std::string_view, kDropReasonCount> names{
      "short",   "malformed", "other type", "unmapped",    "out of order",
      "preview", "outranked", "source cap", "rate limited", "awaiting sync"};
  return names[static_cast<std::size_t>(reason)];
}

/// The name as a key for machines (JSON, metric labels): "out_of_order".
constexpr std::string_view dropReasonKey(DropReason reason) {
  constexpr std::array<std::string_view, kDropReasonCount> keys{
      "short",   "malformed", "other_type", "unmapped",    "out_of_order",
      "preview", "outranked", "source_cap", "rate_limited", "awaiting_sync"};
  return keys[static_cast<std::size_t>(reason)];
}

/// Dropped datagrams, one count per reason.
struct DropCounts {
  std::array<unsigned long long, kDropReasonCount> counts{};

  void add(DropReason reason) { ++counts[static_cast<std::size_t>(reason)]; }
  unsigned long long of(DropReason reason) const {
    return counts[static_cast<std::size_t>(reason)];
  }
  unsigned long long total() const {
    unsigned long long sum = 0;
    for (const auto count : counts) sum += count;
    return sum;
  }
};

}  // namespace ggx::live
