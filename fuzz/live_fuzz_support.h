// What the three packet targets share: every datagram goes through the
// parser, whose result must lie inside the datagram and within the protocol's
// limits, and then through ggx-live's whole receiving path, whose picture must
// light only pixels of the mapped model.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "live/artnet_packet.h"
#include "live/live_receiver.h"

namespace ggx::fuzz {

/// The span lies inside the datagram.
inline bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

/// Feeds one datagram to a receiver that maps a 40 x 10 RGB model from
/// universe 1, arriving on `port`, at two times far enough apart to let every
/// source time out in between.
inline void receiveTwice(std::span<const std::uint8_t> datagram, std::uint16_t port) {
  live::LiveOptions options;
  options.mapping.channelsPerPixel = 3;
  options.mapping.width = 40;
  options.mapping.height = 10;
  live::LiveReceiver receiver(options, [](const Ipv4Address&) {
    return Ipv4Address{127, 0, 0, 1};
  });
  ReceivedDatagram received;
  received.localPort = port;
  received.sender = {127, 0, 0, 1};
  received.senderPort = 50000;
  received.bytes.assign(datagram.begin(), datagram.end());
  const auto noReply = [](const live::Reply& reply) {
    check(reply.bytes.size() == live::kArtPollReplySize, "a reply is a whole ArtPollReply");
  };
  const auto noLog = [](const std::string&) {};
  const auto onlyTheModel = [](const std::optional<DisplayFrame>& frame) {
    if (!frame) return;
    for (int y = 0; y < kDisplayRows; ++y) {
      for (int x = 0; x < kDisplayColumns; ++x) {
        const auto at = locatePixel(y, x);
        const bool lit = testPixel(frame->panel(at->panel), at->row, at->column);
        check(!lit || (x < 40 && y < 10), "only pixels of the model light");
      }
    }
  };
  for (const double now : {10.0, 20.0}) {
    onlyTheModel(receiver.receive(received, now, noReply, noLog));
    // Data that waits (to settle, or for a sync) is shown by the time its wait is over.
    const auto deadline = receiver.settleDeadline();
    check(!deadline || (*deadline > now && *deadline <= now + live::kSettleTime),
          "data settles within the settle time");
    onlyTheModel(receiver.tick(now + live::kSettleTime, noLog));
    check(!receiver.settleDeadline(), "nothing waits to settle after the settle time");
  }
}

}  // namespace ggx::fuzz
