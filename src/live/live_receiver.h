// The receiving half of ggx-live: datagrams of the three protocols in,
// completed frames of the mapped channels out, with the counts and source
// changes the status line and the log report. No socket and no clock of its
// own: the caller hands in each datagram with the time it arrived, and calls
// tick whenever time passes (at the latest by settleDeadline).
//
// When a frame is complete:
// - at once when every mapped universe has arrived since the last frame, or
//   a universe arrives again (a sender that has started its next frame);
// - otherwise once no mapped data has arrived for the settle time its senders
//   need (learned per source from its own pace, 5 to 25 ms): a sender that
//   sends only what changed, or in its own order, or several senders each
//   with its own universes, are shown within a few milliseconds, and a sender
//   that spaces its universes out is shown whole;
// - E1.31 data naming a synchronization address is held until the next sync
//   packet for it once they arrive (E1.31-2018 §6.3.3: before the first one it
//   is shown as it completes). When they stop for 2.5 s, data with
//   Force_Synchronization at 0 stays held until they resume; at 1 it is shown
//   as it completes (§6.2.6). ArtDmx likewise waits for ArtSync while ArtSyncs
//   arrive from its sender, up to 4 s;
// - DDP from a sender seen to set the push flag in the last 2.5 s is shown on
//   push; from any other, as it settles.
// One protocol holds a universe at a time (UniverseClaims); the others'
// packets for it are outranked.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "link/display.h"
#include "live/channel_store.h"
#include "live/ddp_packet.h"
#include "live/drop_reason.h"
#include "live/e131_arbiter.h"
#include "live/live_options.h"
#include "live/live_status.h"
#include "live/network_text.h"
#include "live/settle_time.h"
#include "live/source_log.h"
#include "live/universe_claims.h"
#include "live/universe_marks.h"
#include "platform/network.h"

namespace ggx::live {

/// How often silent sources, lost synchronisation and old pollers are looked for.
inline constexpr double kExpiryInterval = 0.25;
/// Art-Net 4: a node goes back to showing ArtDmx at once after this long without ArtSync.
inline constexpr double kArtSyncTimeout = 4.0;
/// An ArtPoll is answered at most once per poller in this time, and at most
/// kPollsAnsweredPerInterval polls in all.
inline constexpr double kPollInterval = 1.0;
inline constexpr std::size_t kPollsAnsweredPerInterval = 4;
/// Art-Net and DDP senders tracked by address, and E1.31 synchronisation
/// addresses followed; more than this are served but not tracked.
inline constexpr std::size_t kMaxTrackedSenders = 64;

/// A datagram to send back (an ArtPollReply).
struct Reply {
  std::uint16_t fromPort = 0;
  Ipv4Address address{};
  std::uint16_t port = 0;
  std::vector<std::uint8_t> bytes;
};

using LogSink = std::function<void(std::string)>;

class LiveReceiver {
 public:
  /// `addressFacing` gives this machine's address on the way to a peer (the
  /// address an ArtPollReply names).
  LiveReceiver(const LiveOptions& options,
               std::function<Ipv4Address(const Ipv4Address&)> addressFacing);

  /// Works one datagram that arrived at `now` on `localPort`. Returns the
  /// frame when the datagram completes one, or nullptr; replies and log
  /// lines go to the given sinks. The frame is the receiver's own copy of
  /// the channels as they were: it stays so until the next frame completes,
  /// and its picture is built only when asked for.
  const KeptFrame* receive(const ReceivedDatagram& datagram, double now,
                           const std::function<void(Reply)>& reply, const LogSink& log);

  /// Lets time pass to `now`: returns the frame that settled, or that lost
  /// synchronisation let go (as receive does); every kExpiryInterval lets silent sources go
  /// (logged).
  const KeptFrame* tick(double now, const LogSink& log);

  /// Writes the source news still gathered (when stopping).
  void finish(double now, const LogSink& log) { sourceLog_.flush(now, log, true); }

  /// When tick should next be called to show data that is settling, or nothing.
  std::optional<double> settleDeadline() const { return settleAt_; }

  /// The universes the mapping reads (the E1.31 multicast groups to join).
  std::vector<int> mappedUniverses() const { return store_.mappedUniverses(); }
  /// The E1.31 synchronization addresses that mapped data of live sources
  /// names, ascending: their sync packets go to their own multicast groups.
  std::vector<int> syncUniverses() const;

  /// Who holds each mapped universe, ascending, as the status page shows it.
  std::vector<UniverseHolder> holders() const { return claims_.holders(); }

  int sourceCount() const;
  /// The sources now synchronised, as the log names them.
  std::vector<std::string> synchronisedSources() const;
  /// Every source heard lately, as the status page lists them.
  std::vector<SourceStatus> sources(double now) const;
  /// Datagrams that arrived on each protocol's port, used or not.
  unsigned long long packetsIn(Protocol protocol) const {
    return packetsIn_[static_cast<std::size_t>(protocol)];
  }
  unsigned long long packetsUsed() const { return packetsUsed_; }
  unsigned long long framesIn() const { return framesIn_; }
  const DropCounts& drops() const { return drops_; }
  /// E1.31 packets that ended a stream (for a mapped universe or not).
  unsigned long long terminatedPackets() const { return terminated_; }
  /// Datagrams the system dropped before they could be read, as the network reports them.
  unsigned long long kernelDrops() const { return kernelDrops_; }
  void countKernelDrops(unsigned long long count) { kernelDrops_ += count; }
  /// When a datagram last changed the channels (for blanking), or nothing yet.
  std::optional<double> lastData() const { return lastData_; }

 private:
  /// A universe's newest slots, waiting for its synchronisation packet.
  struct Held {
    std::uint16_t syncAddress = 0;  ///< the E1.31 address; 0 for ArtDmx waiting for ArtSync
    std::vector<std::uint8_t> slots;
  };
  struct E131SyncState {
    std::string sourceName;
    double lastNamed = 0;  ///< when data last named the address
    std::optional<double> lastSync;
    bool synchronised = false;
    bool lost = false;   ///< was synchronised, and its sync packets stopped
    bool force = false;  ///< Force_Synchronization of the latest data naming it
  };
  struct ArtSyncState {
    Ipv4Address controller{};
    std::optional<double> lastSync;
    bool synchronised = false;
  };

  const KeptFrame* universeArrived(int universe, std::span<const std::uint8_t> slots, double now,
                                   const SettleKey& source);
  /// Data settles by `settle` after `now`, whatever else settles sooner.
  void settleBy(double now, double settle);
  /// E1.31 data of the universe's source: held for its sync packet, or shown.
  const KeptFrame* e131Used(const E131Data& packet, double now, const LogSink& log);
  /// Counts a packet outranked on `universe` by the protocol holding it, and logs it.
  std::nullptr_t outranked(const std::string& source, int universe, double now);
  /// Stores a DDP packet's bytes in the universes DDP holds; false when none.
  bool storeDdp(const DdpData& data, const Ipv4Address& sender, double now);
  void noteEvents(const std::vector<SourceEvent>& events, double now, const LogSink& log);
  void expireSync(double now, const LogSink& log, bool& released);
  const KeptFrame* receiveE131(const ReceivedDatagram& datagram, double now, const LogSink& log);
  const KeptFrame* e131Data(const E131Data& packet, const Ipv4Address& sender, double now,
                            const LogSink& log);
  const KeptFrame* e131Sync(const E131Sync& sync, double now, const LogSink& log);
  const KeptFrame* receiveArtNet(const ReceivedDatagram& datagram, double now,
                                 const std::function<void(Reply)>& reply, const LogSink& log);
  void answerPoll(const ReceivedDatagram& poll, double now,
                  const std::function<void(Reply)>& reply);
  const KeptFrame* artSync(const Ipv4Address& sender, double now, const LogSink& log);
  const KeptFrame* receiveDdp(const ReceivedDatagram& datagram, double now);
  /// An Art-Net or DDP sender heard, sending `universe` (-1: DDP, no universe).
  void seen(Protocol protocol, const Ipv4Address& sender, int universe, double now);
  void expire(double now, const LogSink& log);
  /// Stores the held universes `which` picks; true when there were any.
  bool release(const std::function<bool(const Held&)>& which);
  /// Lets the held universes `which` picks go unshown.
  void discard(const std::function<bool(const Held&)>& which);
  /// The frame of data that settled before `now`, if any.
  const KeptFrame* settled(double now);
  /// A mapped universe's data kept until its sync packet (E1.31 `syncAddress`,
  /// or ArtSync for 0); counted as used.
  const KeptFrame* hold(int universe, std::span<const std::uint8_t> slots,
                        std::uint16_t syncAddress, double now);
  const KeptFrame* completeFrame(double now);
  /// Counts a datagram left unused, for the reason given; no frame comes of it.
  std::nullptr_t drop(DropReason reason) {
    drops_.add(reason);
    return nullptr;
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
  UniverseClaims claims_;
  SettleTimes settleTimes_;
  SourceLog sourceLog_;
  /// Sources lately outranked by another protocol, and since when: logged once a spell.
  std::map<std::string, std::pair<double, double>> outrankedLately_;
  UniverseMarks arrivedSinceFrame_;
  std::optional<double> settleAt_;
  std::map<int, Held> held_;  ///< mapped universes only
  std::map<std::uint16_t, E131SyncState> e131Sync_;
  bool syncCrowded_ = false;  ///< told that sync addresses past the limit went unfollowed
  ArtSyncState artSync_;
  std::optional<Ipv4Address> lastArtDmxSender_;
  std::map<Ipv4Address, double> ddpPushers_;  ///< senders that set the push flag, and when
  struct OtherSource {
    double lastSeen = 0;
    std::set<int> universes;  ///< at most kMaxTrackedSenders of them
  };
  /// Art-Net and DDP senders, by protocol and address.
  std::map<std::pair<Protocol, Ipv4Address>, OtherSource> otherSources_;
  std::deque<std::pair<Ipv4Address, double>> pollsAnswered_;  ///< within the last kPollInterval
  unsigned pollCount_ = 0;
  double nextExpiry_ = 0;
  std::array<unsigned long long, kProtocolCount> packetsIn_{};
  unsigned long long packetsUsed_ = 0;
  unsigned long long framesIn_ = 0;
  unsigned long long terminated_ = 0;
  unsigned long long kernelDrops_ = 0;
  DropCounts drops_;
  std::optional<double> lastData_;
};

}  // namespace ggx::live
