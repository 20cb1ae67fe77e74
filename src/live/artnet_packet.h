// Art-Net: ArtDmx (one universe of slots, addressed by a 15-bit port address),
// ArtSync (show the ArtDmx held so far), ArtPoll (a controller looking for
// nodes) and ArtPollReply, read out of a datagram, and the ArtPollReply that
// makes this node show in a controller's list.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "live/drop_reason.h"
#include "live/packet_bytes.h"

namespace ggx::live {

inline constexpr std::uint16_t kArtNetPort = 6454;

/// One ArtDmx packet. `slots` points into the datagram.
struct ArtDmx {
  std::uint8_t sequence = 0;      ///< 0 when the sender does not number its packets
  std::uint16_t portAddress = 0;  ///< net (7 bits), sub-net (4), universe (4)
  std::span<const std::uint8_t> slots;
};

/// An ArtPoll: the controller wants an ArtPollReply.
struct ArtPoll {};

/// An ArtSync: the ArtDmx held since the last one are shown now.
struct ArtSync {};

/// A node's ArtPollReply (perhaps our own, heard back from a poller on this machine).
struct ArtPollReplyHeard {
  std::array<std::uint8_t, 4> address{};  ///< the address the node names for itself
  std::string shortName;
};

using ArtNetPacket = std::variant<ArtDmx, ArtPoll, ArtSync, ArtPollReplyHeard, DropReason>;

ArtNetPacket parseArtNet(Datagram datagram);

inline constexpr std::size_t kArtPollReplySize = 239;

/// What one ArtPollReply says about this node.
struct PollReplyInfo {
  std::array<std::uint8_t, 4> address{};  ///< the IPv4 address the controller reaches us at
  std::string_view shortName;             ///< up to 17 characters are sent
  std::string_view longName;              ///< up to 63 characters are sent
  unsigned pollCount = 0;                 ///< how many polls were answered, for the node report
  std::uint8_t bindIndex = 1;             ///< 1 for the first reply of a node, 2 for the next, …
  /// Up to four output port addresses; they must share net and sub-net.
  std::vector<std::uint16_t> outputs;
  bool receiving = false;  ///< data has arrived recently (the outputs' "good" bit)
  std::uint16_t version = 0;
};

std::vector<std::uint8_t> buildArtPollReply(const PollReplyInfo& info);

/// The port addresses split into groups of up to four sharing net and
/// sub-net, in ascending order: one ArtPollReply each.
std::vector<std::vector<std::uint16_t>> pollReplyGroups(std::vector<std::uint16_t> portAddresses);

}  // namespace ggx::live
