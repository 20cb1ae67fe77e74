// UDP datagrams in and out, and the stop signals (Ctrl-C, SIGTERM) that must
// wake the same wait: the event source of ggx-live. One implementation (Asio)
// serves every platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ggx {

using Ipv4Address = std::array<std::uint8_t, 4>;

struct ReceivedDatagram {
  std::uint16_t localPort = 0;  ///< the port it arrived on
  Ipv4Address sender{};
  std::uint16_t senderPort = 0;
  std::vector<std::uint8_t> bytes;
};

class Network {
 public:
  virtual ~Network() = default;

  /// Listens for UDP on `port` ("" for every address of the machine) and an
  /// address of one of its interfaces: unicast to that address, and broadcast
  /// and multicast arriving on that interface. The port is shared with other
  /// programs that share it too (SO_REUSEADDR). Returns why it cannot (the
  /// system's words), or "" when it listens.
  virtual std::string listen(std::string_view address, std::uint16_t port) = 0;

  /// Joins a multicast group for every listener of `port`, on the interface of
  /// each address listened on. Any number of groups may be joined: past the
  /// system's limit per socket, more sockets take them. Returns why it cannot, or "".
  virtual std::string joinGroup(std::uint16_t port, const Ipv4Address& group) = 0;

  /// The next datagram, waiting at most `timeoutSeconds`; nothing when the
  /// time has passed or a stop signal has arrived.
  virtual std::optional<ReceivedDatagram> receive(double timeoutSeconds) = 0;

  /// Sends a datagram from the listener of `fromPort`; failures are ignored.
  virtual void sendTo(std::uint16_t fromPort, const Ipv4Address& address, std::uint16_t port,
                      std::span<const std::uint8_t> bytes) = 0;

  /// This machine's address on the way to `peer` (for replies that name it).
  virtual Ipv4Address localAddressFacing(const Ipv4Address& peer) = 0;

  /// True once Ctrl-C or SIGTERM has arrived.
  virtual bool stopRequested() = 0;

  /// Datagrams lost because they arrived faster than they were read: dropped by
  /// the system (where it counts them: SO_RXQ_OVFL), or, in a flood, the oldest
  /// of the bounded queue of datagrams read but not yet taken; over every socket.
  virtual std::uint64_t kernelDrops() { return 0; }
};

std::unique_ptr<Network> makeNetwork();

/// True when standard output is a terminal (a status line can be redrawn there).
bool standardOutputIsTerminal();

/// The width in columns of the terminal standard output is, 0 when it is none
/// or does not say.
std::size_t standardOutputColumns();

}  // namespace ggx
