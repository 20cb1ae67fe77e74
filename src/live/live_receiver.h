// The receiving half of ggx-live: datagrams of the three protocols in, the
// picture of the mapped channels out, with the counts and source changes the
// status line and the log report. No socket and no clock of its own: the
// caller hands in each datagram with the time it arrived.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "link/display.h"
#include "live/channel_store.h"
#include "live/drop_reason.h"
#include "live/e131_arbiter.h"
#include "live/live_options.h"
#include "platform/network.h"

namespace ggx::live {

/// A datagram to send back (an ArtPollReply).
struct Reply {
  std::uint16_t fromPort = 0;
  Ipv4Address address{};
  std::uint16_t port = 0;
  std::vector<std::uint8_t> bytes;
};

class LiveReceiver {
 public:
  /// `addressFacing` gives this machine's address on the way to a peer (the
  /// address an ArtPollReply names).
  LiveReceiver(const LiveOptions& options,
               std::function<Ipv4Address(const Ipv4Address&)> addressFacing);

  /// Works one datagram that arrived at `now` on `localPort`. Returns the
  /// picture when the datagram completes one; replies and log lines go to
  /// the given sinks.
  std::optional<DisplayFrame> receive(const ReceivedDatagram& datagram, double now,
                                      const std::function<void(Reply)>& reply,
                                      const std::function<void(std::string)>& log);

  /// Lets silent sources go (logged).
  void expire(double now, const std::function<void(std::string)>& log);

  /// The universes the mapping reads (the E1.31 multicast groups to join).
  std::vector<int> mappedUniverses() const { return store_.mappedUniverses(); }

  int sourceCount() const;
  unsigned long long packetsUsed() const { return packetsUsed_; }
  unsigned long long framesIn() const { return framesIn_; }
  const DropCounts& drops() const { return drops_; }
  /// When a datagram last changed the channels (for blanking), or nothing yet.
  std::optional<double> lastData() const { return lastData_; }

 private:
  std::optional<DisplayFrame> universeArrived(int universe, std::span<const std::uint8_t> slots,
                                              double now);
  std::optional<DisplayFrame> receiveE131(const ReceivedDatagram& datagram, double now,
                                          const std::function<void(std::string)>& log);
  std::optional<DisplayFrame> receiveArtNet(const ReceivedDatagram& datagram, double now,
                                            const std::function<void(Reply)>& reply,
                                            const std::function<void(std::string)>& log);
  std::optional<DisplayFrame> receiveDdp(const ReceivedDatagram& datagram, double now,
                                         const std::function<void(std::string)>& log);
  void seen(const std::string& protocol, const Ipv4Address& sender, double now,
            const std::function<void(std::string)>& log);
  DisplayFrame completeFrame(double now);
  /// Counts a datagram left unused, for the reason given; no frame comes of it.
  std::nullopt_t drop(DropReason reason) {
    drops_.add(reason);
    return std::nullopt;
  }
  /// True, with its reason counted, when a parser turned the datagram down.
  template <typename Parsed>
  bool turnedDown(const Parsed& parsed) {
    const auto* reason = std::get_if<DropReason>(&parsed);
    if (reason != nullptr) drop(*reason);
    return reason != nullptr;
  }

  LiveOptions options_;
  std::function<Ipv4Address(const Ipv4Address&)> addressFacing_;
  ChannelStore store_;
  E131Arbiter arbiter_;
  int lastUniverse_ = 0;
  std::set<int> universesSinceFrame_;
  std::optional<double> ddpPushSeen_;           ///< when a DDP packet last carried the push flag
  std::map<std::string, double> otherSources_;  ///< "Art-Net 10.0.0.5" and the like, last heard
  unsigned pollsAnswered_ = 0;
  unsigned long long packetsUsed_ = 0;
  unsigned long long framesIn_ = 0;
  DropCounts drops_;
  std::optional<double> lastData_;
};

/// "10.0.0.5".
std::string addressText(const Ipv4Address& address);

}  // namespace ggx::live
