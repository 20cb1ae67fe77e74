// E1.31 (streaming ACN): data packets (the root, framing and DMP layers of one
// universe's slots) and synchronisation packets, read out of a datagram.
// Discovery packets carry nothing a receiver uses and are of another type.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "live/drop_reason.h"
#include "live/packet_bytes.h"

namespace ggx::live {

inline constexpr std::uint16_t kE131Port = 5568;
inline constexpr int kE131MaxPriority = 200;
inline constexpr int kE131DefaultPriority = 100;
inline constexpr std::uint16_t kE131MaxUniverse = 63999;

/// The component identifier that names a sending source.
using SourceId = std::array<std::uint8_t, 16>;

/// One data packet of one universe. `slots` points into the datagram.
struct E131Data {
  SourceId cid{};
  std::string sourceName;
  int priority = kE131DefaultPriority;
  std::uint8_t sequence = 0;
  bool preview = false;           ///< meant for visualisers, not for the show
  bool streamTerminated = false;  ///< the source has stopped sending this universe
  bool forceSynchronization =
      false;                      ///< hold the data, not show it, while sync packets are missing
  std::uint16_t syncAddress = 0;  ///< 0, or the address whose sync packet shows this data
  std::uint16_t universe = 0;
  std::span<const std::uint8_t> slots;  ///< the slots after the start code, up to 512
};

/// A synchronisation packet: data held for `syncAddress` is shown now.
struct E131Sync {
  SourceId cid{};
  std::uint8_t sequence = 0;
  std::uint16_t syncAddress = 0;
};

using E131Packet = std::variant<E131Data, E131Sync, DropReason>;

/// A data packet with start code 0, a synchronisation packet, or why the
/// datagram was dropped.
E131Packet parseE131(Datagram datagram);

/// True when a packet numbered `next` is stale or a duplicate after the last
/// accepted `last`: it lies 0 to 19 behind, counted modulo 256.
bool isOutOfSequence(std::uint8_t last, std::uint8_t next);

/// The multicast group of a universe: 239.255.hi.lo.
std::array<std::uint8_t, 4> e131MulticastGroup(std::uint16_t universe);

}  // namespace ggx::live
