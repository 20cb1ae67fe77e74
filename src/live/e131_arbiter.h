// Which E1.31 source a universe shows when several send it: the highest
// priority wins; a source that falls silent for 2.5 s, or says it has
// terminated its stream, gives way to the next. Sequence numbers are checked
// per source and universe. Pure logic on times the caller reads from its clock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live/e131_packet.h"

namespace ggx::live {

inline constexpr double kE131SourceTimeout = 2.5;

/// What became of a source, for the log.
struct SourceEvent {
  enum class Kind { Appeared, Gone, TookOver };
  Kind kind = Kind::Appeared;
  std::string name;  ///< the source's own name, as it sends it
  std::uint16_t universe = 0;
  friend bool operator==(const SourceEvent&, const SourceEvent&) = default;
};

/// What to do with a packet's slots.
enum class Verdict {
  Use,         ///< the packet is from the universe's current source: show its slots
  OutOfOrder,  ///< stale or duplicate: drop it
  Outranked,   ///< another source of higher priority holds the universe: drop it
  Terminated,  ///< the source has ended its stream: its slots are not used
};

class E131Arbiter {
 public:
  /// Judges one packet arriving at `now` and records any change of source in `events`.
  Verdict offer(const E131Data& packet, double now, std::vector<SourceEvent>& events);

  /// Lets every source silent since `now - 2.5 s` go.
  void expire(double now, std::vector<SourceEvent>& events);

  /// Distinct sources sending any universe now.
  int sourceCount() const;

 private:
  struct Source {
    std::string name;
    int priority = 0;
    std::uint8_t lastSequence = 0;
    double lastSeen = 0;
  };
  struct Universe {
    std::map<SourceId, Source> sources;
    std::optional<SourceId> holder;
  };

  /// Removes one source; a holder that goes hands the universe to the best remaining one.
  void remove(std::uint16_t number, Universe& universe, const SourceId& id,
              std::vector<SourceEvent>& events);
  void chooseHolder(std::uint16_t number, Universe& universe, std::vector<SourceEvent>& events);

  std::map<std::uint16_t, Universe> universes_;
};

}  // namespace ggx::live
