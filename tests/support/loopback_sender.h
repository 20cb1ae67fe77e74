// Datagrams to a port on this machine's loopback address, as a sequencer's
// network output sends them, and the answers that come back to the sender:
// for the live tests and the live benchmark.
#pragma once

#include <cstdint>
#include <vector>

namespace ggx::kit {

/// A free port on the loopback address for sockets of `type` (SOCK_DGRAM or
/// SOCK_STREAM): free when asked, and nothing else in the tests takes it.
std::uint16_t freeLoopbackPort(int type);

class LoopbackSender {
 public:
  LoopbackSender();
  ~LoopbackSender();
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;

  /// Sends one datagram to 127.0.0.1:`port`; false when it could not go out.
  bool send(std::uint16_t port, const std::vector<std::uint8_t>& datagram) const;
  /// The next datagram sent back to this sender, waiting at most `timeoutMs`;
  /// empty when none came.
  std::vector<std::uint8_t> awaitReply(int timeoutMs) const;

 private:
  int fd_;
};

}  // namespace ggx::kit
