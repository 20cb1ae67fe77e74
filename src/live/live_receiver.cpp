#include "live/live_receiver.h"

#include <algorithm>
#include <variant>

#include "ggx_version.h"
#include "live/artnet_packet.h"
#include "live/ddp_packet.h"
#include "live/e131_packet.h"

namespace ggx::live {

namespace {

std::string describe(const SourceEvent& event) {
  const std::string who = "E1.31 source \"" + event.name + "\"";
  const std::string universe = "universe " + std::to_string(event.universe);
  switch (event.kind) {
    case SourceEvent::Kind::Appeared:
      return who + " appeared on " + universe;
    case SourceEvent::Kind::Gone:
      return who + " gone from " + universe;
    case SourceEvent::Kind::TookOver:
      return who + " took over " + universe;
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

}  // namespace

std::string addressText(const Ipv4Address& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

LiveReceiver::LiveReceiver(const LiveOptions& options,
                           std::function<Ipv4Address(const Ipv4Address&)> addressFacing)
    : options_(options),
      addressFacing_(std::move(addressFacing)),
      store_(options.mapping, options.layout) {
  const auto universes = store_.mappedUniverses();
  lastUniverse_ = universes.empty() ? 0 : universes.back();
}

std::optional<DisplayFrame> LiveReceiver::receive(const ReceivedDatagram& datagram, double now,
                                                  const std::function<void(Reply)>& reply,
                                                  const std::function<void(std::string)>& log) {
  if (options_.e131 && datagram.localPort == options_.e131Port)
    return receiveE131(datagram, now, log);
  if (options_.artNet && datagram.localPort == options_.artNetPort) {
    return receiveArtNet(datagram, now, reply, log);
  }
  if (options_.ddp && datagram.localPort == options_.ddpPort) return receiveDdp(datagram, now, log);
  return drop(DropReason::OtherType);
}

DisplayFrame LiveReceiver::completeFrame(double now) {
  universesSinceFrame_.clear();
  ++framesIn_;
  lastData_ = now;
  return store_.picture();
}

std::optional<DisplayFrame> LiveReceiver::universeArrived(int universe,
                                                          std::span<const std::uint8_t> slots,
                                                          double now) {
  // A frame is complete with its last universe; a sender that leaves out
  // universes (some send only what changed) completes one when a universe
  // comes round again.
  std::optional<DisplayFrame> frame;
  if (universesSinceFrame_.contains(universe)) frame = completeFrame(now);
  store_.storeUniverse(universe, slots);
  ++packetsUsed_;
  lastData_ = now;
  universesSinceFrame_.insert(universe);
  if (universe == lastUniverse_) frame = completeFrame(now);
  return frame;
}

std::optional<DisplayFrame> LiveReceiver::receiveE131(const ReceivedDatagram& datagram, double now,
                                                      const std::function<void(std::string)>& log) {
  const auto parsed = parseE131(datagram.bytes);
  if (turnedDown(parsed)) return std::nullopt;
  const auto& packet = std::get<E131Data>(parsed);
  if (packet.preview) return drop(DropReason::Preview);
  if (!packet.streamTerminated && !store_.mapsUniverse(packet.universe))
    return drop(DropReason::Unmapped);
  std::vector<SourceEvent> events;
  const Verdict verdict = arbiter_.offer(packet, now, events);
  for (const auto& event : events) log(describe(event));
  switch (verdict) {
    case Verdict::Use:
      return universeArrived(packet.universe, packet.slots, now);
    case Verdict::OutOfOrder:
      return drop(DropReason::OutOfOrder);
    case Verdict::Outranked:
      return drop(DropReason::Outranked);
    case Verdict::Terminated:
      break;
  }
  return std::nullopt;
}

std::optional<DisplayFrame> LiveReceiver::receiveArtNet(
    const ReceivedDatagram& datagram, double now, const std::function<void(Reply)>& reply,
    const std::function<void(std::string)>& log) {
  const auto parsed = parseArtNet(datagram.bytes);
  if (turnedDown(parsed)) return std::nullopt;
  if (std::holds_alternative<ArtPoll>(parsed)) {
    ++pollsAnswered_;
    std::vector<std::uint16_t> outputs;
    for (const int universe : store_.mappedUniverses()) {
      if (universe <= 0x7FFF) outputs.push_back(static_cast<std::uint16_t>(universe));
    }
    const bool receiving = lastData_.has_value() && now - *lastData_ < kE131SourceTimeout;
    std::uint8_t bindIndex = 1;
    for (const auto& group : pollReplyGroups(outputs)) {
      PollReplyInfo info;
      info.address = addressFacing_(datagram.sender);
      info.shortName = "ggx-live";
      info.longName = "ggx-live: GLOWGRID panels behind a PIXBOX board";
      info.pollCount = pollsAnswered_;
      info.bindIndex = bindIndex++;
      info.outputs = group;
      info.receiving = receiving;
      info.version = versionNumber();
      const auto bytes = buildArtPollReply(info);
      // Controllers listen on the Art-Net port; one that polled from another
      // port gets the reply there too.
      reply({datagram.localPort, datagram.sender, kArtNetPort, bytes});
      if (datagram.senderPort != kArtNetPort) {
        reply({datagram.localPort, datagram.sender, datagram.senderPort, bytes});
      }
    }
    return std::nullopt;
  }
  const auto& dmx = std::get<ArtDmx>(parsed);
  if (!store_.mapsUniverse(dmx.portAddress)) return drop(DropReason::Unmapped);
  seen("Art-Net", datagram.sender, now, log);
  return universeArrived(dmx.portAddress, dmx.slots, now);
}

std::optional<DisplayFrame> LiveReceiver::receiveDdp(const ReceivedDatagram& datagram, double now,
                                                     const std::function<void(std::string)>& log) {
  const auto parsed = parseDdp(datagram.bytes);
  if (turnedDown(parsed)) return std::nullopt;
  const auto& data = std::get<DdpData>(parsed);
  if (!data.data.empty() && !store_.storeAt(data.offset, data.data))
    return drop(DropReason::Unmapped);
  seen("DDP", datagram.sender, now, log);
  ++packetsUsed_;
  lastData_ = now;
  if (data.push) ddpPushSeen_ = now;
  // A sender that marks its frames is shown frame by frame; one that never
  // sets the push flag is shown as its data arrives.
  const bool marksFrames = ddpPushSeen_.has_value() && now - *ddpPushSeen_ < kE131SourceTimeout;
  if (data.push || !marksFrames) return completeFrame(now);
  return std::nullopt;
}

void LiveReceiver::seen(const std::string& protocol, const Ipv4Address& sender, double now,
                        const std::function<void(std::string)>& log) {
  const std::string name = protocol + " source " + addressText(sender);
  const auto [entry, added] = otherSources_.insert_or_assign(name, now);
  if (added) log(name + " appeared");
}

void LiveReceiver::expire(double now, const std::function<void(std::string)>& log) {
  std::vector<SourceEvent> events;
  arbiter_.expire(now, events);
  for (const auto& event : events) log(describe(event));
  for (auto it = otherSources_.begin(); it != otherSources_.end();) {
    if (it->second + kE131SourceTimeout < now) {
      log(it->first + " gone");
      it = otherSources_.erase(it);
    } else {
      ++it;
    }
  }
}

int LiveReceiver::sourceCount() const {
  return arbiter_.sourceCount() + static_cast<int>(otherSources_.size());
}

}  // namespace ggx::live
