// Which E1.31 source a universe shows when several send it: the highest
// priority wins, of equal priorities the first heard; a source that falls silent for 2.5 s, or says it has
// terminated its stream, gives way to the next. Sequence numbers are checked
// per source and universe. Pure logic on times the caller reads from its clock.
//
// The work per packet is bounded whatever the traffic: a packet looks only at
// its own universe, which tracks at most kMaxSourcesPerUniverse sources, and
// at most kMaxSources distinct sources are tracked in all. A newcomer past a
// cap takes the place of the lowest-priority, longest-silent source that holds
// no universe; one of lower priority than all of those is turned away.
// Silent sources elsewhere go when the caller calls expire, on a timer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live/e131_packet.h"
#include "platform/network.h"

namespace ggx::live {

/// A sender of any of the three protocols silent this long has gone: its
/// universes give way, its synchronisation and its DDP push lapse.
inline constexpr double kSourceTimeout = 2.5;
inline constexpr std::size_t kMaxSourcesPerUniverse = 16;
inline constexpr std::size_t kMaxSources = 64;

/// What became of a source, for the log.
struct SourceEvent {
  enum class Kind {
    Appeared,
    Gone,
    TookOver,  ///< a universe passed to it from another source
    Crowded,  ///< a cap was reached: sources now come and go without a line each
  };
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
  TurnedAway,  ///< a new source past the caps, outranked by every source it could replace
};

class E131Arbiter {
 public:
  /// Judges one packet arriving at `now` from `sender` and records any change
  /// of source in `events`.
  Verdict offer(const E131Data& packet, double now, std::vector<SourceEvent>& events,
                const Ipv4Address& sender = {});

  /// Lets every source silent since `now - 2.5 s` go.
  void expire(double now, std::vector<SourceEvent>& events);

  /// True while some source sends `universe`.
  bool sends(std::uint16_t universe) const { return universes_.contains(universe); }

  /// Distinct sources sending any universe now.
  int sourceCount() const { return static_cast<int>(tracked_.size()); }

  /// A distinct source as it is now.
  struct SourceView {
    std::string name;
    Ipv4Address sender{};
    int priority = 0;
    std::vector<int> universes;
    double lastSeen = 0;
  };
  std::vector<SourceView> sources() const;

 private:
  struct Source {
    std::string name;
    int priority = 0;
    std::uint8_t lastSequence = 0;
    double lastSeen = 0;
    double firstSeen = 0;
    bool announced = false;  ///< its appearance was logged, so its going is too
  };
  struct Universe {
    std::map<SourceId, Source> sources;
    std::optional<SourceId> holder;
  };
  /// A distinct source across universes.
  struct Tracked {
    std::string name;      ///< as its latest packet gives it
    Ipv4Address sender{};  ///< where its latest packet came from
    std::map<std::uint16_t, int> universes;  ///< the universes it sends (the value is unused)
    int priority = 0;                        ///< the priority of its latest packet
    double lastSeen = 0;
    int holds = 0;  ///< universes it holds
  };

  /// Makes room for a new source in `universe` and in all; false when it is turned away.
  bool makeRoom(const E131Data& packet, Universe& universe, std::vector<SourceEvent>& events);
  void expireUniverse(std::uint16_t number, Universe& universe, double now,
                      std::vector<SourceEvent>& events);
  /// Removes one source; a holder that goes hands the universe to the best remaining one.
  void remove(std::uint16_t number, Universe& universe, const SourceId& id,
              std::vector<SourceEvent>& events);
  void chooseHolder(std::uint16_t number, Universe& universe, std::vector<SourceEvent>& events);
  void setHolder(Universe& universe, const std::optional<SourceId>& id);
  void crowded(std::vector<SourceEvent>& events);

  std::map<std::uint16_t, Universe> universes_;
  std::map<SourceId, Tracked> tracked_;
  bool crowded_ = false;  ///< a cap was reached and sources come and go unlogged
};

}  // namespace ggx::live
