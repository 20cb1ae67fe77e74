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

#include "platform/clock.h"

namespace ggx {

using Ipv4Address = std::array<std::uint8_t, 4>;

struct ReceivedDatagram {
  std::uint16_t localPort = 0;  ///< the port it arrived on
  Ipv4Address sender{};
  std::uint16_t senderPort = 0;
  std::vector<std::uint8_t> bytes;
  double arrival = 0;  ///< monotonic seconds when the kernel received it (0: not known)
};

/// An interface multicast groups can be joined on: up, multicast-capable, with
/// an IPv4 address.
struct NetworkInterface {
  std::string name;
  unsigned index = 0;  ///< the system's number for it; an interface made anew gets a new one
  std::vector<Ipv4Address> addresses;
  bool operator==(const NetworkInterface&) const = default;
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

  /// True when another program already listened on UDP `port` when this one
  /// began to: unicast then reaches only one of them.
  virtual bool portSharedWithOthers(std::uint16_t port) = 0;

  /// The interfaces multicast can be joined on, as they are now.
  virtual std::vector<NetworkInterface> multicastInterfaces() = 0;

  /// True, once, when interfaces or their addresses may have changed since the
  /// last call (and at the first call). Seen within about a second.
  virtual bool interfacesChanged() = 0;

  /// Joins a multicast group for the listener of `port` on interface `on`.
  /// Any number of groups may be joined: past the system's limit per socket,
  /// more sockets take them. Returns why it cannot, or "".
  virtual std::string joinGroup(std::uint16_t port, const Ipv4Address& group,
                                const NetworkInterface& on) = 0;

  /// Leaves a group joined on `on`, even when the interface is gone.
  virtual void leaveGroup(std::uint16_t port, const Ipv4Address& group,
                          const NetworkInterface& on) = 0;

  /// The next datagram, waiting at most `timeoutSeconds`; nothing when the
  /// time has passed, a stop signal has arrived or interfaces have changed.
  virtual std::optional<ReceivedDatagram> receive(double timeoutSeconds) = 0;

  /// Sends a datagram from the listener of `fromPort`; failures are ignored.
  virtual void sendTo(std::uint16_t fromPort, const Ipv4Address& address, std::uint16_t port,
                      std::span<const std::uint8_t> bytes) = 0;

  /// This machine's address on the way to `peer` (for replies that name it).
  virtual Ipv4Address localAddressFacing(const Ipv4Address& peer) = 0;

  /// True once Ctrl-C or SIGTERM has arrived (as seen by the last receive).
  virtual bool stopRequested() = 0;

  /// Datagrams lost because they arrived faster than they were read: dropped by
  /// the system (where it counts them: SO_RXQ_OVFL), or, in a flood, the oldest
  /// of the bounded queue of datagrams read but not yet taken; over every socket.
  virtual std::uint64_t kernelDrops() { return 0; }
};

/// The network, with arrival times on `clock` (the program's monotonic clock).
std::unique_ptr<Network> makeNetwork(Clock& clock);

/// True when standard output is a terminal (a status line can be redrawn there).
bool standardOutputIsTerminal();

/// The width in columns of the terminal standard output is, 0 when it is none
/// or does not say.
std::size_t standardOutputColumns();

}  // namespace ggx
