// DDP datagrams of any shape: the data lies inside the datagram after a
// header of 10 or 14 bytes, and offsets far past the model light nothing.
#include <variant>

#include "live/ddp_packet.h"
#include "live_fuzz_support.h"

using ggx::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  const auto parsed = ggx::live::parseDdp(datagram);
  if (const auto* packet = std::get_if<ggx::live::DdpData>(&parsed)) {
    check(ggx::fuzz::inside(packet->data, datagram), "the data lies inside the datagram");
    check(packet->data.empty() || packet->data.data() >= datagram.data() + 10,
          "the data begins after the header");
  }
  ggx::fuzz::receiveTwice(datagram, 4048);
  ggx::fuzz::receiveSequence(datagram, 4048);
  return 0;
}
