// E1.31 datagrams of any shape: the parser reads only inside the datagram and
// within the protocol's limits, and the receiving path never lights a pixel
// outside the model.
#include <variant>

#include "live/e131_packet.h"
#include "live_fuzz_support.h"

using ggx::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const auto parsed = ggx::live::parseE131(datagram);
  if (const auto* packet = std::get_if<ggx::live::E131Data>(&parsed)) {
    check(ggx::fuzz::inside(packet->slots, datagram), "the slots lie inside the datagram");
    check(packet->slots.size() <= 512, "at most 512 slots");
    check(packet->universe >= 1 && packet->universe <= 63999, "a universe from 1 to 63999");
    check(packet->priority <= 200, "a priority up to 200");
    check(packet->sourceName.size() <= 64, "a source name of at most 64 bytes");
    check(packet->syncAddress <= 63999, "a sync address up to 63999");
  }
  if (const auto* sync = std::get_if<ggx::live::E131Sync>(&parsed)) {
    check(size >= 49, "a sync packet holds its framing layer");
    check(sync->syncAddress >= 1 && sync->syncAddress <= 63999, "a sync address from 1 to 63999");
  }
  ggx::fuzz::receiveTwice(datagram, 5568);
  ggx::fuzz::receiveSequence(datagram, 5568);
  return 0;
}
