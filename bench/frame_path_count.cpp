// ggx-frame-path-count: ggx-live's receiver and sender on a simulated clock
// and a port that takes everything at once, paced by the sender's own model
// of a 57600 baud line, for tools/instructions.py to count under callgrind.
// The same packets are worked in the same loop turns twice: with the frames
// offered to the sender, and without (the sender still serviced every turn).
// The difference is what the frames themselves cost (keeping them, the
// offers, building the pictures the line takes, their messages, the
// writes); divided by the frames sent it is the cost of a frame sent.
//
// usage: ggx-frame-path-count steady|flood FRAMES [--no-offers]
//   steady: six single-colour universes a frame, 40 frames a second;
//   flood: the same frames back to back, 2000 a second.
//   Every frame is another picture (a lit band of 1 to 32 rows).
// Prints "frames in N, sent M, pictures built P".
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/frame_sender.h"
#include "live/live_receiver.h"
#include "live/packet_builders.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

/// A port that takes every byte at once and holds none: the sender's line model alone paces it.
class NullPort final : public ggx::SerialPort {
 public:
  bool open(const ggx::PortTarget&) override { return open_ = true; }
  void write(std::span<const std::uint8_t>) override {}
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  long queuedOutputBytes() override { return 0; }

 private:
  bool open_ = false;
};

/// The receiver's frame, counting the pictures the sender builds of it.
class CountedFrame final : public ggx::live::PictureSource {
 public:
  ggx::DisplayFrame picture() const override {
    ++built;
    return frame->picture();
  }
  std::uint64_t version() const override { return frame->version(); }

  const ggx::live::KeptFrame* frame = nullptr;
  mutable long built = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: ggx-frame-path-count steady|flood FRAMES [--no-offers]\n", stderr);
    return 2;
  }
  const bool flood = std::string_view(argv[1]) == "flood";
  const long frames = std::strtol(argv[2], nullptr, 10);
  const bool offering = !(argc > 3 && std::string_view(argv[3]) == "--no-offers");
  constexpr int kUniverses = 6;
  constexpr int kColumns = 96;
  const double framePeriod = flood ? 1.0 / 2000 : 1.0 / 40;

  // Every packet is made before the first is worked.
  std::vector<Bytes> packets;
  for (long f = 0; f < frames; ++f) {
    const long lit = (f % 32 + 1) * kColumns;
    for (int u = 0; u < kUniverses; ++u) {
      Bytes slots(512);
      for (int c = 0; c < 512; ++c)
        slots[static_cast<std::size_t>(c)] = u * 512 + c < lit ? 255 : 0;
      ggx::live::E131Fields fields;
      fields.universe = static_cast<std::uint16_t>(u + 1);
      fields.sequence = static_cast<std::uint8_t>(f * kUniverses + u);
      packets.push_back(ggx::live::buildE131(fields, slots));
    }
  }

  ggx::live::LiveOptions options;
  ggx::live::LiveReceiver receiver(options, [](const ggx::Ipv4Address&) {
    return ggx::Ipv4Address{127, 0, 0, 1};
  });
  NullPort port;
  port.open({});
  ggx::live::FrameSender sender(port, 4);
  CountedFrame counted;
  const auto noReply = [](const ggx::live::Reply&) {};
  const auto noLog = [](const std::string&) {};
  const auto offer = [&](const ggx::live::KeptFrame* frame) {
    if (frame == nullptr || !offering) return;
    counted.frame = frame;
    sender.offer(counted);
  };
  // The loop's turns: the sender's own wake-ups between packets, then each packet.
  const auto serviceUntil = [&](double at) {
    for (std::optional<double> due = sender.nextServiceAt(); due && *due < at;) {
      offer(receiver.tick(*due, noLog));
      sender.service(*due);
      const std::optional<double> next = sender.nextServiceAt();
      if (next == due) break;
      due = next;
    }
  };
  ggx::ReceivedDatagram datagram;
  datagram.localPort = ggx::live::kE131Port;
  datagram.sender = {10, 0, 0, 5};
  datagram.senderPort = 50000;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // A frame's packets 0.1 ms apart.
    const double at = 10.0 + static_cast<double>(i / kUniverses) * framePeriod +
                      static_cast<double>(i % kUniverses) * 0.0001;
    serviceUntil(at);
    datagram.bytes = packets[i];
    offer(receiver.receive(datagram, at, noReply, noLog));
    offer(receiver.tick(at, noLog));
    sender.service(at);
  }
  std::printf("frames in %llu, sent %llu, pictures built %ld\n", receiver.framesIn(),
              sender.framesSent(), counted.built);
  return 0;
}
