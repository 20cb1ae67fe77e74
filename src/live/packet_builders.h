// Datagrams as a sender writes them: one E1.31 data or synchronisation packet,
// one ArtDmx, an ArtSync, one DDP data packet, an ArtPoll. The tests, benchmarks and fuzz seeds
// send these to the receivers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "live/e131_packet.h"

namespace ggx::live {

struct E131Fields {
  SourceId cid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string_view sourceName = "test source";
  int priority = kE131DefaultPriority;
  std::uint8_t sequence = 0;
  std::uint8_t options = 0;  ///< 0x80 preview, 0x40 stream terminated, 0x20 force synchronisation
  std::uint16_t syncAddress = 0;
  std::uint16_t universe = 1;
  std::uint8_t startCode = 0;
};

std::vector<std::uint8_t> buildE131(const E131Fields& fields, std::span<const std::uint8_t> slots);

std::vector<std::uint8_t> buildE131Sync(const SourceId& cid, std::uint16_t syncAddress,
                                        std::uint8_t sequence = 0);

std::vector<std::uint8_t> buildArtDmx(std::uint16_t portAddress,
                                      std::span<const std::uint8_t> slots,
                                      std::uint8_t sequence = 0);

std::vector<std::uint8_t> buildArtPoll();

std::vector<std::uint8_t> buildArtSync();

/// A DDP data packet; `withTimeCode` gives the 14-byte header.
std::vector<std::uint8_t> buildDdp(std::uint32_t offset, std::span<const std::uint8_t> data,
                                   bool push, bool withTimeCode = false);

}  // namespace ggx::live
