// How long a source's data must rest before it makes a picture, learned from
// the source itself. A sender that spaces the universes of a frame 6 ms apart
// needs more than one that sends them back to back; a sender that sends only
// what changed wants its last change shown soon. So each source's largest
// gap between the packets of one frame is kept (a part that comes round
// again starts its next frame), and its settle time is twice that, between
// kMinSettle and kMaxSettle (a source's first packet waits kMaxSettle).
// Times are the packets' arrival times.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace ggx::live {

/// The settle time of a source not yet learned, and the least of any: a few
/// packets' time on a busy network.
inline constexpr double kMinSettle = 0.005;
/// The most: a frame at 40 fps. A gap longer than this ends a frame.
inline constexpr double kMaxSettle = 0.025;

/// Who sent a packet: the protocol's number and the E1.31 CID, or the sender's address.
using SettleKey = std::pair<int, std::array<std::uint8_t, 16>>;

class SettleTimes {
 public:
  /// A packet of `part` (a universe, or a DDP offset) from `source` arrived at
  /// `now`; returns that source's settle time.
  double arrived(const SettleKey& source, std::int64_t part, double now);

  /// Forgets sources not heard since `before`.
  void forget(double before);

  std::size_t sourceCount() const { return sources_.size(); }

 private:
  struct Source {
    std::vector<std::int64_t> parts;  ///< of its current frame, ascending
    double last = 0;
    double largestGap = 0;
  };
  std::map<SettleKey, Source> sources_;
};

}  // namespace ggx::live
