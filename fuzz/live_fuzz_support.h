// What the three packet targets share: every datagram goes through the
// parser, whose result must lie inside the datagram and within the protocol's
// limits, and then through ggx-live's whole receiving path, whose picture must
// light only pixels of the mapped model. An input that holds the separator
// "~~T" (T: a byte of 10 ms steps) is also worked as a run of datagrams, T
// apart, so held, settling and synchronised data meet in one receiver.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "live/artnet_packet.h"
#include "live/live_receiver.h"

namespace ggx::fuzz {

/// The span lies inside the datagram.
inline bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

/// A 40 x 10 RGB model from universe 1.
inline live::LiveReceiver fuzzReceiver() {
  live::LiveOptions options;
  options.mapping.channelsPerPixel = 3;
  options.mapping.width = 40;
  options.mapping.height = 10;
  return live::LiveReceiver(options, [](const Ipv4Address&) { return Ipv4Address{127, 0, 0, 1}; });
}

inline void checkOnlyTheModel(const live::KeptFrame* completed) {
  if (completed == nullptr) return;
  const DisplayFrame frame = completed->picture();
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      const auto at = locatePixel(y, x);
      const bool lit = testPixel(frame.panel(at->panel), at->row, at->column);
      check(!lit || (x < 40 && y < 10), "only pixels of the model light");
    }
  }
}

/// Works the input as datagrams separated by "~~T": each arrives T x 10 ms
/// after the one before. Data waiting to settle is shown within the settle
/// time, and nothing waits to settle once it has passed.
inline void receiveSequence(std::span<const std::uint8_t> input, std::uint16_t port) {
  constexpr std::uint8_t kMark = '~';
  auto receiver = fuzzReceiver();
  const auto noReply = [](const live::Reply&) {};
  const auto noLog = [](const std::string&) {};
  double now = 10.0;
  std::size_t start = 0;
  bool separated = false;
  while (start <= input.size()) {
    std::size_t end = start;
    while (end + 2 < input.size() && !(input[end] == kMark && input[end + 1] == kMark)) ++end;
    const bool last = end + 2 >= input.size();
    if (last) {
      if (!separated) return;  // one datagram: receiveTwice has it
      end = input.size();
    }
    separated = true;
    ReceivedDatagram received;
    received.localPort = port;
    received.sender = {127, 0, 0, 1};
    received.senderPort = 50000;
    received.bytes.assign(input.begin() + static_cast<std::ptrdiff_t>(start),
                          input.begin() + static_cast<std::ptrdiff_t>(end));
    checkOnlyTheModel(receiver.receive(received, now, noReply, noLog));
    const auto deadline = receiver.settleDeadline();
    check(!deadline || (*deadline > now && *deadline <= now + live::kMaxSettle),
          "data settles within the settle time");
    if (last) break;
    const double step = input[end + 2] * 0.01;
    checkOnlyTheModel(receiver.tick(now + std::min(step, live::kMaxSettle), noLog));
    if (step >= live::kMaxSettle) check(!receiver.settleDeadline(), "settled data was shown");
    now += step;
    checkOnlyTheModel(receiver.tick(now, noLog));
    start = end + 3;
  }
  checkOnlyTheModel(receiver.tick(now + live::kMaxSettle, noLog));
  check(!receiver.settleDeadline(), "nothing waits to settle after the settle time");
}

/// Feeds one datagram to a receiver that maps a 40 x 10 RGB model from
/// universe 1, arriving on `port`, at two times far enough apart to let every
/// source time out in between.
inline void receiveTwice(std::span<const std::uint8_t> datagram, std::uint16_t port) {
  auto receiver = fuzzReceiver();
  ReceivedDatagram received;
  received.localPort = port;
  received.sender = {127, 0, 0, 1};
  received.senderPort = 50000;
  received.bytes.assign(datagram.begin(), datagram.end());
  const auto noReply = [](const live::Reply& reply) {
    check(reply.bytes.size() == live::kArtPollReplySize, "a reply is a whole ArtPollReply");
  };
  const auto noLog = [](const std::string&) {};
  for (const double now : {10.0, 20.0}) {
    checkOnlyTheModel(receiver.receive(received, now, noReply, noLog));
    // Data that waits (to settle, or for a sync) is shown by the time its wait is over.
    const auto deadline = receiver.settleDeadline();
    check(!deadline || (*deadline > now && *deadline <= now + live::kMaxSettle),
          "data settles within the settle time");
    checkOnlyTheModel(receiver.tick(now + live::kMaxSettle, noLog));
    check(!receiver.settleDeadline(), "nothing waits to settle after the settle time");
  }
}

}  // namespace ggx::fuzz
