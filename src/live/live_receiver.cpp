#include "live/live_receiver.h"

#include <algorithm>
#include <variant>

#include "ggx_version.h"
#include "live/artnet_packet.h"
#include "live/ddp_packet.h"
#include "live/e131_packet.h"
#include "live/network_text.h"

namespace ggx::live {

namespace {

constexpr std::string_view kShortName = "ggx-live";

std::string e131SourceText(const std::string& name) {
  return "E1.31 source \"" + printableText(name) + "\"";
}

// "Art-Net source 10.0.0.5".
std::string otherSourceText(Protocol protocol, const Ipv4Address& sender) {
  return std::string(protocolName(protocol)) + " source " + addressText(sender);
}

std::string describe(const SourceEvent& event) {
  const std::string universe = "universe " + std::to_string(event.universe);
  switch (event.kind) {
    case SourceEvent::Kind::Appeared:
      return e131SourceText(event.name) + " appeared on " + universe;
    case SourceEvent::Kind::Gone:
      return e131SourceText(event.name) + " gone from " + universe;
    case SourceEvent::Kind::TookOver:
      return e131SourceText(event.name) + " took over " + universe;
    case SourceEvent::Kind::Crowded:
      return "E1.31 sources past " + std::to_string(kMaxSourcesPerUniverse) + " a universe or " +
             std::to_string(kMaxSources) +
             " in all: the oldest, lowest-priority give way, and sources come and go unlogged";
  }
  return {};
}

std::uint16_t versionNumber() {
  // "major.minor.patch" as two bytes: major and minor.
  const std::string version = kVersion;
  const int major = std::atoi(version.c_str());
  const std::size_t dot = version.find('.');
  const int minor = dot == std::string::npos ? 0 : std::atoi(version.c_str() + dot + 1);
  return static_cast<std::uint16_t>((major & 0xFF) << 8 | (minor & 0xFF));
}

bool within(const std::optional<double>& since, double now, double span) {
  return since.has_value() && now - *since <= span;
}

}  // namespace

std::string addressText(const Ipv4Address& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

LiveReceiver::LiveReceiver(const LiveOptions& options,
                           std::function<Ipv4Address(const Ipv4Address&)> addressFacing)
    : options_(options),
      addressFacing_(std::move(addressFacing)),
      store_(options.mapping, options.layout),
      mappedUniverseCount_(store_.mappedUniverses().size()) {}

std::optional<DisplayFrame> LiveReceiver::receive(const ReceivedDatagram& datagram, double now,
                                                  const std::function<void(Reply)>& reply,
                                                  const LogSink& log) {
  if (options_.e131 && datagram.localPort == options_.e131Port) {
    ++packetsIn_[static_cast<std::size_t>(Protocol::E131)];
    return receiveE131(datagram, now, log);
  }
  if (options_.artNet && datagram.localPort == options_.artNetPort) {
    ++packetsIn_[static_cast<std::size_t>(Protocol::ArtNet)];
    return receiveArtNet(datagram, now, reply, log);
  }
  if (options_.ddp && datagram.localPort == options_.ddpPort) {
    ++packetsIn_[static_cast<std::size_t>(Protocol::Ddp)];
    return receiveDdp(datagram, now, log);
  }
  return drop(DropReason::OtherType);
}

std::optional<DisplayFrame> LiveReceiver::tick(double now, const LogSink& log) {
  std::optional<DisplayFrame> frame = settled(now);
  if (now < nextExpiry_) return frame;
  nextExpiry_ = now + kExpiryInterval;
  expire(now, log);

  // Synchronisation lost: data held for it is shown as it comes from now on,
  // unless its sender asked for it to be held.
  bool released = false;
  for (auto& [address, state] : e131Sync_) {
    if (!state.synchronised || within(state.lastSync, now, kSourceTimeout)) continue;
    state.synchronised = false;
    log(e131SourceText(state.sourceName) + " no longer synchronised on address " +
        std::to_string(address));
    const std::uint16_t lost = address;
    released |=
        release([lost](const Held& held) { return held.syncAddress == lost && !held.force; });
  }
  std::erase_if(e131Sync_, [now](const auto& entry) {
    return !entry.second.synchronised && entry.second.lastNamed + kSourceTimeout < now;
  });
  if (artSync_.synchronised && !within(artSync_.lastSync, now, kArtSyncTimeout)) {
    artSync_.synchronised = false;
    log("Art-Net source " + addressText(artSync_.controller) + " no longer synchronised");
    released |= release([](const Held& held) { return held.syncAddress == 0; });
  }
  if (released) frame = completeFrame(now);
  return frame;
}

std::optional<DisplayFrame> LiveReceiver::settled(double now) {
  if (settleAt_ && now >= *settleAt_) return completeFrame(now);
  return std::nullopt;
}

DisplayFrame LiveReceiver::completeFrame(double now) {
  universesSinceFrame_.clear();
  settleAt_.reset();
  ++framesIn_;
  lastData_ = now;
  return store_.picture();
}

bool LiveReceiver::release(const std::function<bool(const Held&)>& which) {
  bool any = false;
  for (auto it = held_.begin(); it != held_.end();) {
    if (!which(it->second)) {
      ++it;
      continue;
    }
    store_.storeUniverse(it->first, it->second.slots);
    it = held_.erase(it);
    any = true;
  }
  return any;
}

std::optional<DisplayFrame> LiveReceiver::universeArrived(int universe,
                                                          std::span<const std::uint8_t> slots,
                                                          double now) {
  std::optional<DisplayFrame> frame = settled(now);
  // A universe that comes round again starts the sender's next frame: the
  // one before it is complete.
  if (universesSinceFrame_.contains(universe)) frame = completeFrame(now);
  store_.storeUniverse(universe, slots);
  held_.erase(universe);  // older data waiting for a sync must not overwrite this later
  ++packetsUsed_;
  lastData_ = now;
  universesSinceFrame_.insert(universe);
  if (universesSinceFrame_.size() == mappedUniverseCount_) {
    frame = completeFrame(now);
  } else {
    settleAt_ = now + kSettleTime;
  }
  return frame;
}

std::optional<DisplayFrame> LiveReceiver::receiveE131(const ReceivedDatagram& datagram, double now,
                                                      const LogSink& log) {
  const auto parsed = parseE131(datagram.bytes);
  if (turnedDown(parsed)) return std::nullopt;
  if (const auto* sync = std::get_if<E131Sync>(&parsed)) return e131Sync(*sync, now, log);
  return e131Data(std::get<E131Data>(parsed), datagram.sender, now, log);
}

std::optional<DisplayFrame> LiveReceiver::e131Data(const E131Data& packet,
                                                   const Ipv4Address& sender, double now,
                                                   const LogSink& log) {
  if (packet.preview) return drop(DropReason::Preview);
  if (packet.streamTerminated) ++terminated_;
  // Nothing of an unmapped universe, terminating or not, reaches the arbiter.
  if (!store_.mapsUniverse(packet.universe)) return drop(DropReason::Unmapped);
  std::vector<SourceEvent> events;
  const Verdict verdict = arbiter_.offer(packet, now, events, sender);
  for (const auto& event : events) log(describe(event));
  switch (verdict) {
    case Verdict::Use:
      break;
    case Verdict::OutOfOrder:
      return drop(DropReason::OutOfOrder);
    case Verdict::Outranked:
      return drop(DropReason::Outranked);
    case Verdict::TurnedAway:
      return drop(DropReason::TurnedAway);
    case Verdict::Terminated:
      return std::nullopt;
  }
  if (packet.syncAddress != 0) {
    auto state = e131Sync_.find(packet.syncAddress);
    if (state == e131Sync_.end() && e131Sync_.size() < kMaxTrackedSenders) {
      state = e131Sync_.emplace(packet.syncAddress, E131SyncState{}).first;
    }
    if (state != e131Sync_.end()) {
      state->second.sourceName = packet.sourceName;
      state->second.lastNamed = now;
      const bool synchronised = within(state->second.lastSync, now, kSourceTimeout);
      if (synchronised || packet.forceSynchronization) {
        return hold(packet.universe, packet.slots, packet.syncAddress, packet.forceSynchronization,
                    now);
      }
    }
  }
  return universeArrived(packet.universe, packet.slots, now);
}

std::optional<DisplayFrame> LiveReceiver::hold(int universe, std::span<const std::uint8_t> slots,
                                               std::uint16_t syncAddress, bool force, double now) {
  Held& held = held_[universe];
  held.syncAddress = syncAddress;
  held.force = force;
  held.slots.assign(slots.begin(), slots.end());
  ++packetsUsed_;
  lastData_ = now;
  return settled(now);
}

std::optional<DisplayFrame> LiveReceiver::e131Sync(const E131Sync& sync, double now,
                                                   const LogSink& log) {
  const auto state = e131Sync_.find(sync.syncAddress);
  if (state == e131Sync_.end()) return drop(DropReason::Unmapped);  // no data of ours names it
  state->second.lastSync = now;
  if (!state->second.synchronised) {
    state->second.synchronised = true;
    log(e131SourceText(state->second.sourceName) + " synchronised on address " +
        std::to_string(sync.syncAddress));
  }
  const std::uint16_t address = sync.syncAddress;
  if (release([address](const Held& held) { return held.syncAddress == address; })) {
    return completeFrame(now);
  }
  return settled(now);
}

std::optional<DisplayFrame> LiveReceiver::receiveArtNet(const ReceivedDatagram& datagram,
                                                        double now,
                                                        const std::function<void(Reply)>& reply,
                                                        const LogSink& log) {
  const auto parsed = parseArtNet(datagram.bytes);
  if (turnedDown(parsed)) return std::nullopt;
  if (std::holds_alternative<ArtPoll>(parsed)) {
    answerPoll(datagram, now, reply);
    return std::nullopt;
  }
  if (std::holds_alternative<ArtSync>(parsed)) return artSync(datagram.sender, now, log);
  if (const auto* heard = std::get_if<ArtPollReplyHeard>(&parsed)) {
    // Our own reply comes back to us when the poller is on this machine.
    const bool ours =
        heard->shortName == kShortName && heard->address == addressFacing_(datagram.sender);
    if (!ours) drop(DropReason::OtherType);
    return std::nullopt;
  }
  const auto& dmx = std::get<ArtDmx>(parsed);
  if (!store_.mapsUniverse(dmx.portAddress)) return drop(DropReason::Unmapped);
  seen(Protocol::ArtNet, datagram.sender, dmx.portAddress, now, log);
  lastArtDmxSender_ = datagram.sender;
  if (artSync_.controller == datagram.sender && within(artSync_.lastSync, now, kArtSyncTimeout)) {
    return hold(dmx.portAddress, dmx.slots, 0, false, now);
  }
  return universeArrived(dmx.portAddress, dmx.slots, now);
}

std::optional<DisplayFrame> LiveReceiver::artSync(const Ipv4Address& sender, double now,
                                                  const LogSink& log) {
  // Art-Net 4: an ArtSync from another controller than the one sending ArtDmx is ignored.
  if (lastArtDmxSender_ != sender) return drop(DropReason::OtherType);
  if (!artSync_.synchronised || artSync_.controller != sender) {
    log("Art-Net source " + addressText(sender) + " synchronised");
  }
  artSync_ = {sender, now, true};
  if (release([](const Held& held) { return held.syncAddress == 0; })) return completeFrame(now);
  return settled(now);
}

void LiveReceiver::answerPoll(const ReceivedDatagram& poll, double now,
                              const std::function<void(Reply)>& reply) {
  while (!pollsAnswered_.empty() && now - pollsAnswered_.front().second >= kPollInterval) {
    pollsAnswered_.pop_front();
  }
  const bool askedLately =
      std::any_of(pollsAnswered_.begin(), pollsAnswered_.end(),
                  [&poll](const auto& answered) { return answered.first == poll.sender; });
  if (askedLately || pollsAnswered_.size() >= kPollsAnsweredPerInterval) {
    drop(DropReason::RateLimited);
    return;
  }
  pollsAnswered_.emplace_back(poll.sender, now);
  ++pollCount_;
  std::vector<std::uint16_t> outputs;
  for (const int universe : store_.mappedUniverses()) {
    if (universe <= 0x7FFF) outputs.push_back(static_cast<std::uint16_t>(universe));
  }
  const bool receiving = within(lastData_, now, kSourceTimeout);
  const Ipv4Address address = addressFacing_(poll.sender);
  std::uint8_t bindIndex = 1;
  for (const auto& group : pollReplyGroups(outputs)) {
    PollReplyInfo info;
    info.address = address;
    info.shortName = kShortName;
    info.longName = "ggx-live: GLOWGRID panels behind a PIXBOX board";
    info.pollCount = pollCount_;
    info.bindIndex = bindIndex++;
    info.outputs = group;
    info.receiving = receiving;
    info.version = versionNumber();
    // To the poller alone, where it polled from: never to a third address.
    reply({poll.localPort, poll.sender, poll.senderPort, buildArtPollReply(info)});
  }
}

std::optional<DisplayFrame> LiveReceiver::receiveDdp(const ReceivedDatagram& datagram, double now,
                                                     const LogSink& log) {
  const auto parsed = parseDdp(datagram.bytes);
  if (turnedDown(parsed)) return std::nullopt;
  const auto& data = std::get<DdpData>(parsed);
  std::optional<DisplayFrame> frame = settled(now);
  if (!data.data.empty() && !store_.storeAt(data.offset, data.data)) {
    drop(DropReason::Unmapped);
    return frame;
  }
  seen(Protocol::Ddp, datagram.sender, -1, now, log);
  ++packetsUsed_;
  lastData_ = now;
  const auto pusher = ddpPushers_.find(datagram.sender);
  if (data.push) {
    if (pusher != ddpPushers_.end()) {
      pusher->second = now;
    } else if (ddpPushers_.size() < kMaxTrackedSenders) {
      ddpPushers_.emplace(datagram.sender, now);
    }
    return completeFrame(now);
  }
  // A sender that marks its frames is shown on push; any other once its data settles.
  const bool marksFrames = pusher != ddpPushers_.end() && now - pusher->second <= kSourceTimeout;
  if (!marksFrames) settleAt_ = now + kSettleTime;
  return frame;
}

void LiveReceiver::seen(Protocol protocol, const Ipv4Address& sender, int universe, double now,
                        const LogSink& log) {
  auto known = otherSources_.find({protocol, sender});
  if (known == otherSources_.end()) {
    if (otherSources_.size() >= kMaxTrackedSenders) return;
    known = otherSources_.emplace(std::pair{protocol, sender}, OtherSource{}).first;
    log(otherSourceText(protocol, sender) + " appeared");
  }
  known->second.lastSeen = now;
  if (universe >= 0 && known->second.universes.size() < kMaxTrackedSenders) {
    known->second.universes.insert(universe);
  }
}

void LiveReceiver::expire(double now, const LogSink& log) {
  std::vector<SourceEvent> events;
  arbiter_.expire(now, events);
  for (const auto& event : events) log(describe(event));
  for (auto it = otherSources_.begin(); it != otherSources_.end();) {
    if (it->second.lastSeen + kSourceTimeout < now) {
      log(otherSourceText(it->first.first, it->first.second) + " gone");
      it = otherSources_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(ddpPushers_,
                [now](const auto& entry) { return entry.second + kSourceTimeout < now; });
}

int LiveReceiver::sourceCount() const {
  return arbiter_.sourceCount() + static_cast<int>(otherSources_.size());
}

std::vector<std::string> LiveReceiver::synchronisedSources() const {
  std::vector<std::string> sources;
  for (const auto& [address, state] : e131Sync_) {
    if (state.synchronised) {
      sources.push_back(e131SourceText(state.sourceName) + " on address " +
                        std::to_string(address));
    }
  }
  if (artSync_.synchronised)
    sources.push_back("Art-Net source " + addressText(artSync_.controller));
  return sources;
}

std::vector<SourceStatus> LiveReceiver::sources(double now) const {
  std::vector<SourceStatus> sources;
  for (const auto& view : arbiter_.sources()) {
    SourceStatus source{Protocol::E131, view.name, addressText(view.sender), view.priority,
                        view.universes, false, now - view.lastSeen};
    for (const auto& [address, state] : e131Sync_) {
      source.synchronised |= state.synchronised && state.sourceName == view.name;
    }
    sources.push_back(std::move(source));
  }
  for (const auto& [key, other] : otherSources_) {
    const auto& [protocol, sender] = key;
    sources.push_back({protocol, "", addressText(sender), -1,
                       std::vector<int>(other.universes.begin(), other.universes.end()),
                       protocol == Protocol::ArtNet && artSync_.synchronised &&
                           artSync_.controller == sender,
                       now - other.lastSeen});
  }
  return sources;
}

}  // namespace ggx::live
