// Art-Net datagrams of any shape: ArtDmx slots lie inside the datagram, the
// port address has 15 bits, and a poll is answered with whole replies only.
#include <variant>

#include "live/artnet_packet.h"
#include "live_fuzz_support.h"

using ggx::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const auto parsed = ggx::live::parseArtNet(datagram);
  if (const auto* dmx = std::get_if<ggx::live::ArtDmx>(&parsed)) {
    check(ggx::fuzz::inside(dmx->slots, datagram), "the slots lie inside the datagram");
    check(!dmx->slots.empty() && dmx->slots.size() <= 512, "1 to 512 slots");
    check(dmx->portAddress <= 0x7FFF, "a 15-bit port address");
  }
  ggx::fuzz::receiveTwice(datagram, 6454);
  ggx::fuzz::receiveSequence(datagram, 6454);
  return 0;
}
