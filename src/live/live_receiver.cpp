#include "live/live_receiver.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "ggx_version.h"
#include "live/artnet_packet.h"
#include "live/ddp_packet.h"
#include "live/e131_packet.h"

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

SettleKey e131Key(const SourceId& cid) {
  return {static_cast<int>(Protocol::E131), cid};
}

SettleKey senderKey(Protocol protocol, const Ipv4Address& sender) {
  SettleKey key{static_cast<int>(protocol), {}};
  std::copy(sender.begin(), sender.end(), key.second.begin());
  return key;
}

std::string crowdedText() {
  return "E1.31 sources past " + std::to_string(kMaxSourcesPerUniverse) + " a universe or " +
         std::to_string(kMaxSources) +
         " in all: the oldest, lowest-priority give way, and sources come and go unlogged";
}

std::uint16_t versionNumber() {
  // "major.minor.patch" as two bytes: major and minor.
  const std::string version = kVersion;
  const int major = std::atoi(version.c_str());
  const std::size_t dot = version.find('.');
  const int minor = dot == std::string::npos ? 0 : std::atoi(version.c_str() + dot + 1);
  return static_cast<std::uint16_t>((major & 0xFF) << 8 | (minor & 0xFF));
}

UniverseMarks marksFor(const std::vector<int>& mapped) {
  return mapped.empty() ? UniverseMarks(1, 0) : UniverseMarks(mapped.front(), mapped.back());
}

bool within(const std::optional<double>& since, double now, double span) {
  return since.has_value() && now - *since <= span;
}

}  // namespace

LiveReceiver::LiveReceiver(const LiveOptions& options,
                           std::function<Ipv4Address(const Ipv4Address&)> addressFacing)
    : options_(options),
      addressFacing_(std::move(addressFacing)),
      store_(options.mapping, options.layout),
      arrivedSinceFrame_(marksFor(store_.mappedUniverses())) {}

const KeptFrame* LiveReceiver::receive(const ReceivedDatagram& datagram, double now,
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
    return receiveDdp(datagram, now);
  }
  return drop(DropReason::OtherType);
}

const KeptFrame* LiveReceiver::tick(double now, const LogSink& log) {
  const KeptFrame* frame = settled(now);
  sourceLog_.flush(now, log);
  if (now < nextExpiry_) return frame;
  nextExpiry_ = now + kExpiryInterval;
  expire(now, log);
  bool released = false;
  expireSync(now, log, released);
  if (artSync_.synchronised && !within(artSync_.lastSync, now, kArtSyncTimeout)) {
    artSync_.synchronised = false;
    log("Art-Net source " + addressText(artSync_.controller) + " no longer synchronised");
    released |= release([](const Held& held) { return held.syncAddress == 0; });
  }
  if (released) frame = completeFrame(now);
  return frame;
}

void LiveReceiver::expireSync(double now, const LogSink& log, bool& released) {
  for (auto& [address, state] : e131Sync_) {
    if (!state.synchronised || within(state.lastSync, now, kSourceTimeout)) continue;
    state.synchronised = false;
    state.lost = true;
    const std::uint16_t lost = address;
    log(e131SourceText(state.sourceName) + " no longer synchronised on address " +
        std::to_string(address) +
        (state.force ? ": its data shown as it comes" : ": its data held until sync resumes"));
    if (state.force) {
      released |= release([lost](const Held& held) { return held.syncAddress == lost; });
    }
  }
  // An address no live source names any more is let go, and what waited for it.
  for (auto it = e131Sync_.begin(); it != e131Sync_.end();) {
    if (it->second.lastNamed + kSourceTimeout >= now) {
      ++it;
      continue;
    }
    if (it->second.synchronised) {
      log(e131SourceText(it->second.sourceName) + " no longer synchronised on address " +
          std::to_string(it->first) + ": no data names it");
    }
    const std::uint16_t gone = it->first;
    discard([gone](const Held& held) { return held.syncAddress == gone; });
    it = e131Sync_.erase(it);
  }
  if (e131Sync_.size() <= kMaxTrackedSenders / 2) syncCrowded_ = false;
}

const KeptFrame* LiveReceiver::settled(double now) {
  if (settleAt_ && now >= *settleAt_) return completeFrame(now);
  return nullptr;
}

const KeptFrame* LiveReceiver::completeFrame(double now) {
  arrivedSinceFrame_.clear();
  settleAt_.reset();
  ++framesIn_;
  lastData_ = now;
  return &store_.keepFrame();
}

bool LiveReceiver::release(const std::function<bool(const Held&)>& which) {
  bool any = false;
  for (auto it = held_.begin(); it != held_.end();) {
    if (!which(it->second)) {
      ++it;
      continue;
    }
    store_.storeUniverse(it->first, it->second.slots);
    ++packetsUsed_;
    it = held_.erase(it);
    any = true;
  }
  return any;
}

void LiveReceiver::discard(const std::function<bool(const Held&)>& which) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (which(it->second)) {
      drop(DropReason::AwaitingSync);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

void LiveReceiver::settleBy(double now, double settle) {
  settleAt_ = std::max(settleAt_.value_or(now + settle), now + settle);
}

const KeptFrame* LiveReceiver::universeArrived(int universe, std::span<const std::uint8_t> slots,
                                               double now, const SettleKey& source) {
  const KeptFrame* frame = settled(now);
  // A universe that comes round again starts the sender's next frame: the
  // one before it is complete.
  if (arrivedSinceFrame_.marked(universe)) frame = completeFrame(now);
  store_.storeUniverse(universe, slots);
  // Older data waiting for a sync must not overwrite this later.
  if (held_.erase(universe) > 0) drop(DropReason::AwaitingSync);
  ++packetsUsed_;
  lastData_ = now;
  arrivedSinceFrame_.mark(universe);
  const double settle = settleTimes_.arrived(source, universe, now);
  if (arrivedSinceFrame_.allMarked()) {
    frame = completeFrame(now);
  } else {
    settleBy(now, settle);
  }
  return frame;
}

const KeptFrame* LiveReceiver::receiveE131(const ReceivedDatagram& datagram, double now,
                                           const LogSink& log) {
  const auto parsed = parseE131(datagram.bytes);
  if (turnedDown(parsed)) return nullptr;
  if (const auto* sync = std::get_if<E131Sync>(&parsed)) return e131Sync(*sync, now, log);
  return e131Data(std::get<E131Data>(parsed), datagram.sender, now, log);
}

const KeptFrame* LiveReceiver::e131Data(const E131Data& packet, const Ipv4Address& sender,
                                        double now, const LogSink& log) {
  if (packet.preview) return drop(DropReason::Preview);
  if (packet.streamTerminated) ++terminated_;
  // Nothing of an unmapped universe, terminating or not, reaches the arbiter.
  if (!store_.mapsUniverse(packet.universe)) return drop(DropReason::Unmapped);
  std::vector<SourceEvent> events;
  const Verdict verdict = arbiter_.offer(packet, now, events, sender);
  noteEvents(events, now, log);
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
      if (!arbiter_.sends(packet.universe)) claims_.release(packet.universe, Protocol::E131);
      return nullptr;
  }
  if (!claims_.claim(packet.universe, Protocol::E131, packet.sourceName, sender, now)) {
    return outranked(e131SourceText(packet.sourceName), packet.universe, now);
  }
  return e131Used(packet, now, log);
}

const KeptFrame* LiveReceiver::e131Used(const E131Data& packet, double now, const LogSink& log) {
  auto state = e131Sync_.end();
  if (packet.syncAddress != 0) {
    state = e131Sync_.find(packet.syncAddress);
    if (state == e131Sync_.end() && e131Sync_.size() < kMaxTrackedSenders) {
      state = e131Sync_.emplace(packet.syncAddress, E131SyncState{}).first;
    } else if (state == e131Sync_.end() && !syncCrowded_) {
      syncCrowded_ = true;
      sourceLog_.line("E1.31 synchronization addresses past " + std::to_string(kMaxTrackedSenders) +
                          " named: data naming another is shown as it completes, unsynchronised",
                      now, log);
    }
  }
  if (state != e131Sync_.end()) {
    E131SyncState& sync = state->second;
    sync.sourceName = packet.sourceName;
    sync.lastNamed = now;
    sync.force = packet.forceSynchronization;
    // Synchronised, or lost with Force_Synchronization at 0: wait for the sync packet.
    if (sync.synchronised || (sync.lost && !sync.force)) {
      return hold(packet.universe, packet.slots, packet.syncAddress, now);
    }
    // Lost, and the sender lets its data be shown: what waited is shown with this.
    const std::uint16_t address = packet.syncAddress;
    if (sync.lost) release([address](const Held& held) { return held.syncAddress == address; });
  }
  return universeArrived(packet.universe, packet.slots, now, e131Key(packet.cid));
}

std::nullptr_t LiveReceiver::outranked(const std::string& source, int universe, double now) {
  drop(DropReason::Outranked);
  const auto holder = claims_.holder(universe, now);
  auto spell = outrankedLately_.find(source);
  if (spell == outrankedLately_.end() && outrankedLately_.size() < kMaxTrackedSenders) {
    spell = outrankedLately_.emplace(source, std::pair{now, now}).first;
  }
  if (spell == outrankedLately_.end() || !holder) return nullptr;
  spell->second.second = now;
  // The universes of the spell's first moments are named; then it is quiet.
  if (now - spell->second.first < kGatherMost) {
    sourceLog_.note(source, SourceLog::Change::Outranked, universe, now,
                    std::string(" by ") + protocolName(*holder));
  }
  return nullptr;
}

const KeptFrame* LiveReceiver::hold(int universe, std::span<const std::uint8_t> slots,
                                    std::uint16_t syncAddress, double now) {
  const auto [held, fresh] = held_.try_emplace(universe);
  if (!fresh) drop(DropReason::AwaitingSync);  // replaced before its sync packet came
  held->second.syncAddress = syncAddress;
  held->second.slots.assign(slots.begin(), slots.end());
  lastData_ = now;
  return settled(now);
}

const KeptFrame* LiveReceiver::e131Sync(const E131Sync& sync, double now, const LogSink& log) {
  const auto state = e131Sync_.find(sync.syncAddress);
  if (state == e131Sync_.end()) return drop(DropReason::Unmapped);  // no data of ours names it
  state->second.lastSync = now;
  state->second.lost = false;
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

const KeptFrame* LiveReceiver::receiveArtNet(const ReceivedDatagram& datagram, double now,
                                             const std::function<void(Reply)>& reply,
                                             const LogSink& log) {
  const auto parsed = parseArtNet(datagram.bytes);
  if (turnedDown(parsed)) return nullptr;
  if (std::holds_alternative<ArtPoll>(parsed)) {
    answerPoll(datagram, now, reply);
    return nullptr;
  }
  if (std::holds_alternative<ArtSync>(parsed)) return artSync(datagram.sender, now, log);
  if (const auto* heard = std::get_if<ArtPollReplyHeard>(&parsed)) {
    // Our own reply comes back to us when the poller is on this machine.
    const bool ours =
        heard->shortName == kShortName && heard->address == addressFacing_(datagram.sender);
    if (!ours) drop(DropReason::OtherType);
    return nullptr;
  }
  const auto& dmx = std::get<ArtDmx>(parsed);
  if (!store_.mapsUniverse(dmx.portAddress)) return drop(DropReason::Unmapped);
  seen(Protocol::ArtNet, datagram.sender, dmx.portAddress, now);
  if (!claims_.claim(dmx.portAddress, Protocol::ArtNet, "", datagram.sender, now)) {
    return outranked(otherSourceText(Protocol::ArtNet, datagram.sender), dmx.portAddress, now);
  }
  lastArtDmxSender_ = datagram.sender;
  if (artSync_.controller == datagram.sender && within(artSync_.lastSync, now, kArtSyncTimeout)) {
    return hold(dmx.portAddress, dmx.slots, 0, now);
  }
  return universeArrived(dmx.portAddress, dmx.slots, now,
                         senderKey(Protocol::ArtNet, datagram.sender));
}

const KeptFrame* LiveReceiver::artSync(const Ipv4Address& sender, double now, const LogSink& log) {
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

const KeptFrame* LiveReceiver::receiveDdp(const ReceivedDatagram& datagram, double now) {
  const auto parsed = parseDdp(datagram.bytes);
  if (turnedDown(parsed)) return nullptr;
  const auto& data = std::get<DdpData>(parsed);
  const KeptFrame* frame = settled(now);
  if (!data.data.empty() && !storeDdp(data, datagram.sender, now)) return frame;
  seen(Protocol::Ddp, datagram.sender, -1, now);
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
  if (!marksFrames) {
    settleBy(now, settleTimes_.arrived(senderKey(Protocol::Ddp, datagram.sender),
                                       static_cast<std::int64_t>(data.offset), now));
  }
  return frame;
}

bool LiveReceiver::storeDdp(const DdpData& data, const Ipv4Address& sender, double now) {
  // Piece by piece, universe by universe: a universe another protocol holds keeps its picture.
  const auto size = static_cast<std::uint64_t>(store_.universeSize());
  const std::uint64_t end = data.offset + data.data.size();
  bool mapped = false;
  bool stored = false;
  int outrankedOn = -1;
  for (std::uint64_t from = data.offset; from < end;) {
    const std::uint64_t to = std::min(end, (from / size + 1) * size);
    const auto piece = std::span(data.data).subspan(static_cast<std::size_t>(from - data.offset),
                                                    static_cast<std::size_t>(to - from));
    const std::int64_t universe = store_.firstUniverse() + static_cast<std::int64_t>(from / size);
    const bool inModel = universe <= std::numeric_limits<int>::max() &&
                         store_.mapsUniverse(static_cast<int>(universe));
    if (inModel) {
      mapped = true;
      const int number = static_cast<int>(universe);
      if (claims_.claim(number, Protocol::Ddp, "", sender, now)) {
        stored |= store_.storeAt(from, piece);
      } else if (outrankedOn < 0) {
        outrankedOn = number;
      }
    }
    from = to;
  }
  if (mapped) seen(Protocol::Ddp, sender, -1, now);
  if (!mapped) {
    drop(DropReason::Unmapped);
  } else if (!stored && outrankedOn >= 0) {
    outranked(otherSourceText(Protocol::Ddp, sender), outrankedOn, now);
  }
  return stored;
}

void LiveReceiver::seen(Protocol protocol, const Ipv4Address& sender, int universe, double now) {
  auto known = otherSources_.find({protocol, sender});
  const std::string source = otherSourceText(protocol, sender);
  if (known == otherSources_.end()) {
    if (otherSources_.size() >= kMaxTrackedSenders) return;
    known = otherSources_.emplace(std::pair{protocol, sender}, OtherSource{}).first;
    sourceLog_.note(source, SourceLog::Change::Appeared, universe, now);
  }
  known->second.lastSeen = now;
  if (universe >= 0 && known->second.universes.size() < kMaxTrackedSenders &&
      known->second.universes.insert(universe).second) {
    sourceLog_.note(source, SourceLog::Change::Appeared, universe, now);
  }
}

void LiveReceiver::noteEvents(const std::vector<SourceEvent>& events, double now,
                              const LogSink& log) {
  for (const auto& event : events) {
    switch (event.kind) {
      case SourceEvent::Kind::Appeared:
        sourceLog_.note(e131SourceText(event.name), SourceLog::Change::Appeared, event.universe,
                        now);
        break;
      case SourceEvent::Kind::Gone:
        sourceLog_.note(e131SourceText(event.name), SourceLog::Change::Gone, event.universe, now);
        break;
      case SourceEvent::Kind::TookOver:
        sourceLog_.note(e131SourceText(event.name), SourceLog::Change::TookOver, event.universe,
                        now);
        break;
      case SourceEvent::Kind::Crowded:
        sourceLog_.line(crowdedText(), now, log);
        break;
    }
  }
}

void LiveReceiver::expire(double now, const LogSink& log) {
  std::vector<SourceEvent> events;
  arbiter_.expire(now, events);
  noteEvents(events, now, log);
  for (auto it = otherSources_.begin(); it != otherSources_.end();) {
    if (it->second.lastSeen + kSourceTimeout < now) {
      sourceLog_.note(otherSourceText(it->first.first, it->first.second), SourceLog::Change::Gone,
                      -1, now);
      it = otherSources_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(ddpPushers_,
                [now](const auto& entry) { return entry.second + kSourceTimeout < now; });
  claims_.expire(now);
  settleTimes_.forget(now - kSourceTimeout);
  std::erase_if(outrankedLately_, [now](const auto& entry) {
    return entry.second.second + kSourceTimeout < now;
  });
}

std::vector<int> LiveReceiver::syncUniverses() const {
  std::vector<int> addresses;
  for (const auto& [address, state] : e131Sync_) {
    if (address <= kE131MaxUniverse) addresses.push_back(address);
  }
  return addresses;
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
