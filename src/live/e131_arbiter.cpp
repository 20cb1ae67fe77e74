#include "live/e131_arbiter.h"

#include <tuple>

namespace ggx::live {

namespace {

/// True when `a` should give way before `b`: lower priority, then longer silent.
template <typename Entry>
bool weaker(const Entry& a, const Entry& b) {
  return std::tie(a.priority, a.lastSeen) < std::tie(b.priority, b.lastSeen);
}

}  // namespace

Verdict E131Arbiter::offer(const E131Data& packet, double now, std::vector<SourceEvent>& events,
                           const Ipv4Address& sender) {
  Universe& universe = universes_[packet.universe];
  expireUniverse(packet.universe, universe, now, events);
  const auto known = universe.sources.find(packet.cid);
  if (known != universe.sources.end() &&
      isOutOfSequence(known->second.lastSequence, packet.sequence)) {
    return Verdict::OutOfOrder;
  }
  if (packet.streamTerminated) {
    if (known != universe.sources.end()) remove(packet.universe, universe, packet.cid, events);
    if (universe.sources.empty()) universes_.erase(packet.universe);
    return Verdict::Terminated;
  }
  if (known == universe.sources.end()) {
    if (!makeRoom(packet, universe, events)) {
      if (universe.sources.empty()) universes_.erase(packet.universe);
      return Verdict::TurnedAway;
    }
    const bool announce = !crowded_;
    if (announce) {
      events.push_back({SourceEvent::Kind::Appeared, packet.sourceName, packet.universe});
    }
    universe.sources[packet.cid].announced = announce;
    universe.sources[packet.cid].firstSeen = now;
  }
  Source& source = universe.sources[packet.cid];
  source.name = packet.sourceName;
  source.priority = packet.priority;
  source.lastSequence = packet.sequence;
  source.lastSeen = now;
  Tracked& tracked = tracked_[packet.cid];
  tracked.universes[packet.universe] = 0;
  tracked.lastSeen = now;
  tracked.priority = packet.priority;
  tracked.name = packet.sourceName;
  tracked.sender = sender;

  const Source* holder = nullptr;
  if (universe.holder) holder = &universe.sources.at(*universe.holder);
  if (holder == nullptr) {
    setHolder(universe, packet.cid);  // the first source of the universe: its appearance says it
    return Verdict::Use;
  }
  if (universe.holder != packet.cid && packet.priority > holder->priority) {
    setHolder(universe, packet.cid);
    events.push_back({SourceEvent::Kind::TookOver, packet.sourceName, packet.universe});
    return Verdict::Use;
  }
  if (universe.holder == packet.cid) {
    // A holder that lowers its priority below another live source gives way.
    chooseHolder(packet.universe, universe, events);
    return universe.holder == packet.cid ? Verdict::Use : Verdict::Outranked;
  }
  return Verdict::Outranked;
}

bool E131Arbiter::makeRoom(const E131Data& packet, Universe& universe,
                           std::vector<SourceEvent>& events) {
  if (universe.sources.size() >= kMaxSourcesPerUniverse) {
    const std::pair<const SourceId, Source>* weakest = nullptr;
    for (const auto& entry : universe.sources) {
      if (universe.holder == entry.first) continue;
      if (weakest == nullptr || weaker(entry.second, weakest->second)) weakest = &entry;
    }
    if (weakest == nullptr || weakest->second.priority > packet.priority) return false;
    crowded(events);
    remove(packet.universe, universe, SourceId{weakest->first}, events);
  }
  if (!tracked_.contains(packet.cid) && tracked_.size() >= kMaxSources) {
    const std::pair<const SourceId, Tracked>* weakest = nullptr;
    for (const auto& entry : tracked_) {
      if (entry.second.holds > 0) continue;
      if (weakest == nullptr || weaker(entry.second, weakest->second)) weakest = &entry;
    }
    if (weakest == nullptr || weakest->second.priority > packet.priority) return false;
    crowded(events);
    const SourceId id = weakest->first;
    const auto itsUniverses = weakest->second.universes;
    for (const auto& [number, unused] : itsUniverses) {
      Universe& other = universes_.at(number);
      remove(number, other, id, events);
      if (other.sources.empty() && &other != &universe) universes_.erase(number);
    }
  }
  return true;
}

void E131Arbiter::crowded(std::vector<SourceEvent>& events) {
  if (crowded_) return;
  crowded_ = true;
  events.push_back({SourceEvent::Kind::Crowded, {}, 0});
}

void E131Arbiter::expire(double now, std::vector<SourceEvent>& events) {
  for (auto it = universes_.begin(); it != universes_.end();) {
    expireUniverse(it->first, it->second, now, events);
    it = it->second.sources.empty() ? universes_.erase(it) : std::next(it);
  }
  // Once the crowd has thinned to half the cap, sources are logged again.
  if (crowded_ && tracked_.size() <= kMaxSources / 2) crowded_ = false;
}

void E131Arbiter::expireUniverse(std::uint16_t number, Universe& universe, double now,
                                 std::vector<SourceEvent>& events) {
  std::vector<SourceId> silent;
  for (const auto& [id, source] : universe.sources) {
    if (source.lastSeen + kSourceTimeout < now) silent.push_back(id);
  }
  for (const auto& id : silent) remove(number, universe, id, events);
}

void E131Arbiter::remove(std::uint16_t number, Universe& universe, const SourceId& id,
                         std::vector<SourceEvent>& events) {
  const auto source = universe.sources.find(id);
  if (source->second.announced) {
    events.push_back({SourceEvent::Kind::Gone, source->second.name, number});
  }
  universe.sources.erase(source);
  const auto tracked = tracked_.find(id);
  if (tracked != tracked_.end()) {
    tracked->second.universes.erase(number);
    if (tracked->second.universes.empty()) tracked_.erase(tracked);
  }
  if (universe.holder == id) {
    setHolder(universe, std::nullopt);
    chooseHolder(number, universe, events);
  }
}

void E131Arbiter::setHolder(Universe& universe, const std::optional<SourceId>& id) {
  if (universe.holder) {
    const auto old = tracked_.find(*universe.holder);
    if (old != tracked_.end()) --old->second.holds;
  }
  universe.holder = id;
  if (id) ++tracked_[*id].holds;
}

void E131Arbiter::chooseHolder(std::uint16_t number, Universe& universe,
                               std::vector<SourceEvent>& events) {
  const SourceId* best = nullptr;
  int bestPriority = -1;
  double bestSince = 0;
  if (universe.holder) {
    best = &*universe.holder;
    bestPriority = universe.sources.at(*universe.holder).priority;
  }
  // Of equal priorities the holder keeps the universe, or else the first heard
  // takes it: E1.31 leaves the choice to the receiver.
  for (const auto& [id, source] : universe.sources) {
    const bool holderBest = best != nullptr && universe.holder == *best;
    if (source.priority > bestPriority ||
        (source.priority == bestPriority && !holderBest && source.firstSeen < bestSince)) {
      best = &id;
      bestPriority = source.priority;
      bestSince = source.firstSeen;
    }
  }
  if (best == nullptr || universe.holder == *best) return;
  const SourceId chosen = *best;
  setHolder(universe, chosen);
  events.push_back({SourceEvent::Kind::TookOver, universe.sources.at(chosen).name, number});
}

std::vector<E131Arbiter::SourceView> E131Arbiter::sources() const {
  std::vector<SourceView> views;
  views.reserve(tracked_.size());
  for (const auto& [id, tracked] : tracked_) {
    SourceView view{tracked.name, tracked.sender, tracked.priority, {}, tracked.lastSeen};
    for (const auto& entry : tracked.universes) view.universes.push_back(entry.first);
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace ggx::live
