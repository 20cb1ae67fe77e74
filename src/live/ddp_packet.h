// DDP (Distributed Display Protocol): a run of display data at a byte offset
// of the receiver's buffer, with a push flag that marks the end of a frame.
// The header is 10 bytes, or 14 when a time code follows it.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "live/drop_reason.h"
#include "live/packet_bytes.h"

namespace ggx::live {

inline constexpr std::uint16_t kDdpPort = 4048;

/// One data packet. `data` points into the datagram.
struct DdpData {
  std::uint32_t offset = 0;   ///< byte offset of the first data byte in the display buffer
  bool push = false;          ///< the frame is complete: show it
  std::uint8_t sequence = 0;  ///< 1 to 15, or 0 when the sender does not number packets
  std::span<const std::uint8_t> data;
};

/// A data packet for the display, or why the datagram was dropped. Queries,
/// replies and packets for the receiver's configuration or status are of
/// another type.
std::variant<DdpData, DropReason> parseDdp(Datagram datagram);

}  // namespace ggx::live
