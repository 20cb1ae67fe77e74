// The network service over standalone Asio: UDP sockets with a receive always
// pending, and a signal set for Ctrl-C and SIGTERM, all on one io_context that
// receive() runs.
//
// Listening on an interface's address must hear that interface's broadcast
// and multicast as well as unicast. On POSIX systems a socket bound to a
// unicast address hears neither, so each port has one socket bound to every
// address, and datagrams are kept by where they arrived (IP_PKTINFO). Windows
// delivers both to a socket bound to the interface's address, so there each
// address has a socket bound to it. Past the system's limit of multicast
// groups per socket (20 on Linux) further sockets on the same port take the
// rest; each hears only the groups it joined.
#include <array>
#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>

#include "platform/network.h"

#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#endif

namespace ggx {
namespace {

using asio::ip::udp;

constexpr std::size_t kLargestDatagram = 65536;

#ifdef _WIN32
constexpr bool kBindToInterfaceAddress = true;
#else
constexpr bool kBindToInterfaceAddress = false;
/// Datagrams read in one go from a socket before the others get their turn.
constexpr int kReadsPerTurn = 64;
#endif

// Datagrams read but not yet taken by the loop. A flood fills this faster than
// the loop empties it: past the limit the oldest give way, so memory stays
// bounded and what the loop takes next is never older than the newest 1024.
constexpr std::size_t kQueueLimit = 1024;

Ipv4Address toBytes(const asio::ip::address_v4& address) {
  return address.to_bytes();
}

asio::ip::address_v4 fromBytes(const Ipv4Address& address) {
  return asio::ip::address_v4(address);
}

/// An interface listened on: its address, and where the system says datagrams
/// for it arrive (index and broadcast address; 0 and none where not known).
struct Interface {
  asio::ip::address_v4 address;
  unsigned index = 0;
  Ipv4Address broadcast{};
};

#ifndef _WIN32
bool isMulticast(const Ipv4Address& address) {
  return (address[0] & 0xF0) == 0xE0;
}

Interface interfaceOf(const asio::ip::address_v4& address) {
  Interface found{address, 0, {}};
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return found;
  for (const ifaddrs* each = all; each != nullptr; each = each->ifa_next) {
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in local{};
    std::memcpy(&local, each->ifa_addr, sizeof local);
    if (ntohl(local.sin_addr.s_addr) != address.to_uint()) continue;
    found.index = if_nametoindex(each->ifa_name);
    if ((each->ifa_flags & IFF_BROADCAST) != 0 && each->ifa_broadaddr != nullptr) {
      sockaddr_in broadcast{};
      std::memcpy(&broadcast, each->ifa_broadaddr, sizeof broadcast);
      found.broadcast = toBytes(asio::ip::address_v4(ntohl(broadcast.sin_addr.s_addr)));
    }
    break;
  }
  freeifaddrs(all);
  return found;
}

/// Whether a datagram that arrived on interface `arrivedOn` for `destination`
/// is one the listener on `interfaces` (none: every address) should hear. A
/// socket that only holds groups (`groupsOnly`) hears multicast alone, so that
/// unicast and broadcast are not heard twice.
bool keepDatagram(const std::vector<Interface>& interfaces, bool everywhere, bool groupsOnly,
                  const Ipv4Address& destination, unsigned arrivedOn) {
  const bool multicast = isMulticast(destination);
  if (groupsOnly && !multicast) return false;
  if (everywhere) return true;
  for (const Interface& each : interfaces) {
    if (toBytes(each.address) == destination) return true;
    if (each.index == 0 || each.index != arrivedOn) continue;
    const bool broadcast = destination == Ipv4Address{255, 255, 255, 255} ||
                           (each.broadcast != Ipv4Address{} && destination == each.broadcast);
    if (multicast || broadcast) return true;
  }
  return false;
}
#endif

class AsioNetwork final : public Network {
 public:
  AsioNetwork() {
#ifdef SIGHUP
    // The terminal it ran in has closed: end as cleanly as after Ctrl-C.
    signals_.add(SIGHUP);
#endif
    signals_.async_wait([this](const asio::error_code& error, int) {
      if (!error) stop_ = true;
    });
  }

  std::string listen(std::string_view address, std::uint16_t port) override {
    asio::error_code error;
    asio::ip::address_v4 interfaceAddress = asio::ip::address_v4::any();
    if (!address.empty()) {
      interfaceAddress = asio::ip::make_address_v4(std::string(address), error);
      if (error) return "not an IPv4 address";
      // Only an address of this machine can be listened on.
      udp::socket probe(io_);
      probe.open(udp::v4(), error);
      if (!error) probe.bind(udp::endpoint(interfaceAddress, 0), error);
      if (error) return error.message();
    }
    const asio::ip::address_v4 bound =
        kBindToInterfaceAddress ? interfaceAddress : asio::ip::address_v4::any();
    Port* listening = portFor(port, bound);
    if (listening == nullptr) {
      auto fresh = std::make_unique<Port>(port, bound);
      if (std::string why = addSocket(*fresh, false); !why.empty()) return why;
      ports_.push_back(std::move(fresh));
      listening = ports_.back().get();
    }
    if (interfaceAddress.is_unspecified()) {
      listening->everywhere = true;
    } else {
#ifdef _WIN32
      listening->interfaces.push_back({interfaceAddress, 0, {}});
#else
      listening->interfaces.push_back(interfaceOf(interfaceAddress));
#endif
    }
    return {};
  }

  std::string joinGroup(std::uint16_t port, const Ipv4Address& group) override {
    for (auto& listening : ports_) {
      if (listening->port != port) continue;
      std::vector<asio::ip::address_v4> on;
      if (listening->everywhere || listening->interfaces.empty()) {
        on.push_back(asio::ip::address_v4::any());
      }
      if (!listening->everywhere) {
        for (const Interface& each : listening->interfaces) on.push_back(each.address);
      }
      for (const auto& interfaceAddress : on) {
        if (std::string why = join(*listening, fromBytes(group), interfaceAddress); !why.empty()) {
          return why;
        }
      }
    }
    return {};
  }

  std::optional<ReceivedDatagram> receive(double timeoutSeconds) override {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    // Handlers that are ready run first, without waiting.
    io_.restart();
    io_.poll();
    while (arrived_.empty() && !stop_ && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_one_until(deadline);
    }
    if (arrived_.empty()) return std::nullopt;
    ReceivedDatagram datagram = std::move(arrived_.front());
    arrived_.pop_front();
    return datagram;
  }

  void sendTo(std::uint16_t fromPort, const Ipv4Address& address, std::uint16_t port,
              std::span<const std::uint8_t> bytes) override {
    for (auto& listening : ports_) {
      if (listening->port != fromPort) continue;
      asio::error_code ignored;
      listening->sockets.front()->socket.send_to(asio::buffer(bytes.data(), bytes.size()),
                                                 udp::endpoint(fromBytes(address), port), 0,
                                                 ignored);
      return;
    }
  }

  Ipv4Address localAddressFacing(const Ipv4Address& peer) override {
    // Connecting a UDP socket sends nothing; it only picks the route, and
    // with it the address this machine has on that route.
    udp::socket probe(io_);
    asio::error_code error;
    probe.open(udp::v4(), error);
    if (!error) probe.connect(udp::endpoint(fromBytes(peer), 9), error);
    if (error) return {};
    const auto local = probe.local_endpoint(error);
    if (error) return {};
    return toBytes(local.address().to_v4());
  }

  bool stopRequested() override {
    io_.restart();
    io_.poll();
    return stop_;
  }

  std::uint64_t kernelDrops() override {
    std::uint64_t drops = 0;
    for (const auto& listening : ports_) {
      for (const auto& socket : listening->sockets) drops += socket->drops;
    }
    return drops + queueDrops_;
  }

 private:
  struct Socket {
    explicit Socket(asio::io_context& io, bool onlyGroups) : socket(io), groupsOnly(onlyGroups) {}
    udp::socket socket;
    bool groupsOnly;          ///< taken on for groups past the first socket's limit
    std::uint32_t drops = 0;  ///< the system's count of datagrams dropped for it
    udp::endpoint sender;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kLargestDatagram);
  };

  /// One port bound to one address, with the interfaces it listens for.
  struct Port {
    Port(std::uint16_t listenPort, const asio::ip::address_v4& boundTo)
        : port(listenPort), bound(boundTo) {}
    std::uint16_t port;
    asio::ip::address_v4 bound;
    bool everywhere = false;
    std::vector<Interface> interfaces;
    std::vector<std::unique_ptr<Socket>> sockets;
  };

  Port* portFor(std::uint16_t port, const asio::ip::address_v4& bound) {
    for (auto& listening : ports_) {
      if (listening->port == port && listening->bound == bound) return listening.get();
    }
    return nullptr;
  }

  std::string addSocket(Port& listening, bool groupsOnly) {
    auto added = std::make_unique<Socket>(io_, groupsOnly);
    asio::error_code error;
    udp::socket& socket = added->socket;
    socket.open(udp::v4(), error);
    // Other E1.31 and Art-Net programs on this machine share the ports so.
    if (!error) socket.set_option(udp::socket::reuse_address(true), error);
    if (error) return error.message();
#ifndef _WIN32
    const int on = 1;
    setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
#ifdef SO_RXQ_OVFL
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
#endif
#ifdef IP_MULTICAST_ALL
    // Only the groups this socket joined, not every group joined on the machine.
    const int off = 0;
    setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
#endif
#endif
    if (!error) socket.bind(udp::endpoint(listening.bound, listening.port), error);
    if (error) return error.message();
    listening.sockets.push_back(std::move(added));
    startReceive(listening, *listening.sockets.back());
    return {};
  }

  std::string join(Port& listening, const asio::ip::address_v4& group,
                   const asio::ip::address_v4& interfaceAddress) {
    asio::error_code error;
    for (auto& each : listening.sockets) {
      each->socket.set_option(asio::ip::multicast::join_group(group, interfaceAddress), error);
      if (!error) return {};
      // A socket that holds all the groups it may: the next one tries.
      if (error != asio::error::no_buffer_space) return error.message();
    }
    if (std::string why = addSocket(listening, true); !why.empty()) return why;
    listening.sockets.back()->socket.set_option(
        asio::ip::multicast::join_group(group, interfaceAddress), error);
    return error ? error.message() : std::string();
  }

#ifdef _WIN32
  void startReceive(Port& listening, Socket& socket) {
    socket.socket.async_receive_from(
        asio::buffer(socket.buffer), socket.sender,
        [this, &listening, &socket](const asio::error_code& error, std::size_t size) {
          if (error == asio::error::operation_aborted) return;
          // Any other error (a reply that met a closed port comes back as a
          // reset on the next receive) loses one datagram at most.
          if (!error && socket.sender.address().is_v4()) {
            ReceivedDatagram datagram;
            datagram.localPort = listening.port;
            datagram.sender = toBytes(socket.sender.address().to_v4());
            datagram.senderPort = socket.sender.port();
            datagram.bytes.assign(socket.buffer.begin(),
                                  socket.buffer.begin() + static_cast<std::ptrdiff_t>(size));
            queue(std::move(datagram));
          }
          startReceive(listening, socket);
        });
  }
#else
  void startReceive(Port& listening, Socket& socket) {
    socket.socket.async_wait(udp::socket::wait_read,
                             [this, &listening, &socket](const asio::error_code& error) {
                               if (error == asio::error::operation_aborted) return;
                               for (int i = 0; i < kReadsPerTurn && readOne(listening, socket);) {
                                 ++i;
                               }
                               startReceive(listening, socket);
                             });
  }

  /// Reads one datagram with where it arrived; false when none waits.
  bool readOne(Port& listening, Socket& socket) {
    sockaddr_in from{};
    iovec part{socket.buffer.data(), socket.buffer.size()};
    alignas(cmsghdr) std::array<unsigned char, 256> control{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t size = recvmsg(socket.socket.native_handle(), &message, MSG_DONTWAIT);
    if (size < 0) return errno == EINTR;
    Ipv4Address destination{};
    unsigned arrivedOn = 0;
    for (cmsghdr* each = CMSG_FIRSTHDR(&message); each != nullptr;
         each = CMSG_NXTHDR(&message, each)) {
      if (each->cmsg_level == IPPROTO_IP && each->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(each), sizeof info);
        destination = toBytes(asio::ip::address_v4(ntohl(info.ipi_addr.s_addr)));
        arrivedOn = static_cast<unsigned>(info.ipi_ifindex);
      }
#ifdef SO_RXQ_OVFL
      if (each->cmsg_level == SOL_SOCKET && each->cmsg_type == SO_RXQ_OVFL) {
        std::memcpy(&socket.drops, CMSG_DATA(each), sizeof socket.drops);
      }
#endif
    }
    if (from.sin_family != AF_INET || !keepDatagram(listening.interfaces, listening.everywhere,
                                                    socket.groupsOnly, destination, arrivedOn)) {
      return true;
    }
    ReceivedDatagram datagram;
    datagram.localPort = listening.port;
    datagram.sender = toBytes(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)));
    datagram.senderPort = ntohs(from.sin_port);
    datagram.bytes.assign(socket.buffer.begin(),
                          socket.buffer.begin() + static_cast<std::ptrdiff_t>(size));
    queue(std::move(datagram));
    return true;
  }
#endif

  void queue(ReceivedDatagram&& datagram) {
    if (arrived_.size() >= kQueueLimit) {
      arrived_.pop_front();
      ++queueDrops_;
    }
    arrived_.push_back(std::move(datagram));
  }

  asio::io_context io_;
  asio::signal_set signals_{io_, SIGINT, SIGTERM};
  std::vector<std::unique_ptr<Port>> ports_;
  std::deque<ReceivedDatagram> arrived_;
  std::uint64_t queueDrops_ = 0;
  bool stop_ = false;
};

}  // namespace

std::unique_ptr<Network> makeNetwork() {
  return std::make_unique<AsioNetwork>();
}

}  // namespace ggx
