#include "live/e131_arbiter.h"

#include <set>

namespace ggx::live {

Verdict E131Arbiter::offer(const E131Data& packet, double now, std::vector<SourceEvent>& events) {
  Universe& universe = universes_[packet.universe];
  const auto known = universe.sources.find(packet.cid);
  if (known != universe.sources.end() && known->second.lastSeen + kE131SourceTimeout >= now &&
      isOutOfSequence(known->second.lastSequence, packet.sequence)) {
    return Verdict::OutOfOrder;
  }
  if (packet.streamTerminated) {
    if (known != universe.sources.end()) remove(packet.universe, universe, packet.cid, events);
    return Verdict::Terminated;
  }
  if (known == universe.sources.end()) {
    events.push_back({SourceEvent::Kind::Appeared, packet.sourceName, packet.universe});
  }
  Source& source = universe.sources[packet.cid];
  source.name = packet.sourceName;
  source.priority = packet.priority;
  source.lastSequence = packet.sequence;
  source.lastSeen = now;
  expire(now, events);

  const Source* holder = nullptr;
  if (universe.holder) holder = &universe.sources.at(*universe.holder);
  if (holder == nullptr || (universe.holder != packet.cid && packet.priority > holder->priority)) {
    universe.holder = packet.cid;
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

void E131Arbiter::expire(double now, std::vector<SourceEvent>& events) {
  for (auto& [number, universe] : universes_) {
    std::vector<SourceId> silent;
    for (const auto& [id, source] : universe.sources) {
      if (source.lastSeen + kE131SourceTimeout < now) silent.push_back(id);
    }
    for (const auto& id : silent) remove(number, universe, id, events);
  }
}

int E131Arbiter::sourceCount() const {
  std::set<SourceId> ids;
  for (const auto& [number, universe] : universes_) {
    for (const auto& [id, source] : universe.sources) ids.insert(id);
  }
  return static_cast<int>(ids.size());
}

void E131Arbiter::remove(std::uint16_t number, Universe& universe, const SourceId& id,
                         std::vector<SourceEvent>& events) {
  events.push_back({SourceEvent::Kind::Gone, universe.sources.at(id).name, number});
  universe.sources.erase(id);
  if (universe.holder == id) {
    universe.holder.reset();
    chooseHolder(number, universe, events);
  }
}

void E131Arbiter::chooseHolder(std::uint16_t number, Universe& universe,
                               std::vector<SourceEvent>& events) {
  const SourceId* best = nullptr;
  int bestPriority = -1;
  if (universe.holder) {
    best = &*universe.holder;
    bestPriority = universe.sources.at(*universe.holder).priority;
  }
  for (const auto& [id, source] : universe.sources) {
    if (source.priority > bestPriority) {
      best = &id;
      bestPriority = source.priority;
    }
  }
  if (best == nullptr || universe.holder == *best) return;
  universe.holder = *best;
  events.push_back({SourceEvent::Kind::TookOver, universe.sources.at(*best).name, number});
}

}  // namespace ggx::live
