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
//
// There is one wait for everything (on Linux one level-triggered epoll set of
// the sockets, a signalfd and the netlink socket; on Windows the io_context's):
// a stop signal only sets a flag, and sockets are read only once the loop has
// taken every datagram read before, each in batches (recvmmsg) until one comes
// back short, so a datagram costs at most one wait and one read. Each datagram keeps the time the kernel took
// it (SO_TIMESTAMPNS, on the wall clock, carried over to the program's clock).
#include <array>
#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "platform/asio/interface_watcher.h"
#include "platform/network.h"

#ifndef _WIN32
#include "platform/asio/readiness_wait.h"
#endif

#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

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
/// Datagrams read by one recvmmsg, and at most in one turn of a socket before
/// the others get theirs.
constexpr unsigned kBatch = 16;
constexpr int kBatchesPerTurn = 4;
/// A kernel time stamp older than this (or in the future) is taken as the
/// wall clock having been set, and the time of reading stands in.
constexpr double kLongestQueueSeconds = 10.0;
#endif

// Datagrams read but not yet taken by the loop. Sockets are read again only
// once the loop has taken them all, so this holds a few batches a socket at
// most; past the limit the oldest give way, so memory stays bounded whatever
// comes, and a flood overflows the system's queues, which count what they drop.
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
    const std::string name = each->ifa_name;
    found.index = if_nametoindex(name.substr(0, name.find(':')).c_str());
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

/// Seconds on the wall clock (the clock of the kernel's time stamps).
double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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
  explicit AsioNetwork(Clock& clock) : clock_(clock) {
#ifdef _WIN32
    signals_.async_wait([this](const asio::error_code& error, int) {
      if (!error) stop_ = true;
    });
#else
    wait_.add(watcher_.descriptor(), &watcher_);
#endif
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
      if (!listensOn(port) && othersListen(bound, port)) shared_.push_back(port);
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

  bool portSharedWithOthers(std::uint16_t port) override {
    return std::find(shared_.begin(), shared_.end(), port) != shared_.end();
  }

  std::vector<NetworkInterface> multicastInterfaces() override { return InterfaceWatcher::list(); }

  bool interfacesChanged() override {
    if (!watcher_.changed()) return false;
#ifndef _WIN32
    // An interface made anew has a new index: what arrives on it is heard again.
    for (auto& listening : ports_) {
      for (Interface& each : listening->interfaces) each = interfaceOf(each.address);
    }
#endif
    return true;
  }

  std::string joinGroup(std::uint16_t port, const Ipv4Address& group,
                        const NetworkInterface& on) override {
    for (auto& listening : ports_) {
      if (listening->port != port) continue;
      const auto via = joinedThrough(*listening, on);
      if (!via) continue;
      if (std::string why = join(*listening, fromBytes(group), on.index, *via); !why.empty()) {
        return why;
      }
    }
    return {};
  }

  void leaveGroup(std::uint16_t port, const Ipv4Address& group,
                  const NetworkInterface& on) override {
    for (auto& listening : ports_) {
      if (listening->port != port) continue;
      const auto held = listening->memberships.find({fromBytes(group).to_uint(), on.index});
      if (held == listening->memberships.end()) continue;
      // A group on an interface that is gone is left all the same, or it would
      // keep its place among the socket's few.
      asio::error_code ignored;
      membership(*held->second.socket, fromBytes(group), on.index, held->second.via, false,
                 ignored);
      listening->memberships.erase(held);
    }
  }

  std::optional<ReceivedDatagram> receive(double timeoutSeconds) override {
    if (arrived_.empty() && !stop_) waitForDatagrams(timeoutSeconds);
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

  bool stopRequested() override { return stop_; }

  std::uint64_t kernelDrops() override {
    std::uint64_t drops = 0;
    for (const auto& listening : ports_) {
      for (const auto& socket : listening->sockets) drops += socket->drops;
    }
    return drops + queueDrops_;
  }

 private:
  struct Port;
  struct Socket {
    Socket(asio::io_context& io, Port& listening, bool onlyGroups)
        : socket(io), port(listening), groupsOnly(onlyGroups) {}
    udp::socket socket;
    Port& port;
    bool groupsOnly;          ///< taken on for groups past the first socket's limit
    std::uint32_t drops = 0;  ///< the system's count of datagrams dropped for it
#ifdef _WIN32
    udp::endpoint sender;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kLargestDatagram);
#endif
  };

  /// A group joined on an interface: the socket that holds it, and the
  /// interface's address it was joined through (where the system wants one).
  struct Membership {
    Socket* socket = nullptr;
    asio::ip::address_v4 via;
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
    /// By group and interface index.
    std::map<std::pair<std::uint32_t, unsigned>, Membership> memberships;
  };

  Port* portFor(std::uint16_t port, const asio::ip::address_v4& bound) {
    for (auto& listening : ports_) {
      if (listening->port == port && listening->bound == bound) return listening.get();
    }
    return nullptr;
  }

  bool listensOn(std::uint16_t port) const {
    return std::any_of(ports_.begin(), ports_.end(),
                       [port](const auto& listening) { return listening->port == port; });
  }

  /// Whether another socket holds `port` already: a socket that does not
  /// share its port cannot be bound beside it.
  bool othersListen(const asio::ip::address_v4& bound, std::uint16_t port) {
    udp::socket probe(io_);
    asio::error_code error;
    probe.open(udp::v4(), error);
    if (error) return false;
    probe.bind(udp::endpoint(bound, port), error);
    return error == asio::error::address_in_use;
  }

  /// The address `listening` joins groups on `on` through, or nothing when
  /// its sockets are bound to an address of another interface.
  static std::optional<asio::ip::address_v4> joinedThrough(const Port& listening,
                                                           const NetworkInterface& on) {
    if (on.addresses.empty()) return std::nullopt;
    if (listening.bound.is_unspecified()) return fromBytes(on.addresses.front());
    for (const Ipv4Address& each : on.addresses) {
      if (fromBytes(each) == listening.bound) return listening.bound;
    }
    return std::nullopt;
  }

#ifdef _WIN32
  void waitForDatagrams(double timeoutSeconds) {
    io_.restart();
    if (!(timeoutSeconds > 0)) {
      io_.poll_one();
      return;
    }
    const auto deadline = deadlineAfter(timeoutSeconds);
    while (arrived_.empty() && !stop_ && std::chrono::steady_clock::now() < deadline) {
      io_.run_one_until(deadline);
    }
  }
#else
  void waitForDatagrams(double timeoutSeconds) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    const auto changesBefore = watcher_.heard();
    const auto ready = [this](void* tag) {
      if (tag == &watcher_) {
        watcher_.readNews();
      } else {
        readWaiting(*static_cast<Socket*>(tag));
      }
    };
    do {
      if (wait_.wait(deadline, ready)) stop_ = true;
    } while (arrived_.empty() && !stop_ && watcher_.heard() == changesBefore &&
             std::chrono::steady_clock::now() < deadline);
  }
#endif

  static std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(std::max(0.0, seconds)));
  }

  std::string addSocket(Port& listening, bool groupsOnly) {
    auto added = std::make_unique<Socket>(io_, listening, groupsOnly);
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
#ifdef SO_TIMESTAMPNS
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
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
#ifdef _WIN32
    startReceive(listening, *listening.sockets.back());
#else
    wait_.add(socket.native_handle(), listening.sockets.back().get());
#endif
    return {};
  }

  std::string join(Port& listening, const asio::ip::address_v4& group, unsigned index,
                   const asio::ip::address_v4& via) {
    const std::pair key{group.to_uint(), index};
    if (listening.memberships.contains(key)) return {};
    asio::error_code error;
    for (auto& each : listening.sockets) {
      membership(*each, group, index, via, true, error);
      if (!error || error == asio::error::address_in_use) {
        listening.memberships[key] = {each.get(), via};
        return {};
      }
      // A socket that holds all the groups it may: the next one tries.
      if (error != asio::error::no_buffer_space) return error.message();
    }
    if (std::string why = addSocket(listening, true); !why.empty()) return why;
    Socket& added = *listening.sockets.back();
    membership(added, group, index, via, true, error);
    if (error) return error.message();
    listening.memberships[key] = {&added, via};
    return {};
  }

  /// Joins (or leaves) `group` on the interface numbered `index`, whose
  /// address is `via`.
  static void membership(Socket& socket, const asio::ip::address_v4& group, unsigned index,
                         const asio::ip::address_v4& via, bool joining, asio::error_code& error) {
    error.clear();
#ifdef __linux__
    // By index, not address: an interface that is gone can still be left, and
    // two interfaces with one address are still told apart.
    (void)via;
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(group.to_uint());
    request.imr_ifindex = static_cast<int>(index);
    if (setsockopt(socket.socket.native_handle(), IPPROTO_IP,
                   joining ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                   sizeof request) != 0) {
      error = asio::error_code(errno, asio::system_category());
    }
#else
    (void)index;
    if (joining) {
      socket.socket.set_option(asio::ip::multicast::join_group(group, via), error);
    } else {
      socket.socket.set_option(asio::ip::multicast::leave_group(group, via), error);
    }
#endif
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
            // No time stamp from the system here: the moment it was taken.
            datagram.arrival = clock_.seconds();
            queue(std::move(datagram));
          }
          startReceive(listening, socket);
        });
  }
#else
  /// Reads what waits, a batch at a time: a short batch means nothing more
  /// did. Past a few batches the other sockets have their turn first; the
  /// wait reports this one again.
  void readWaiting(Socket& socket) {
    for (int i = 0; i < kBatchesPerTurn; ++i) {
      if (readBatch(socket.port, socket) < kBatch) return;
    }
  }

  /// Reads up to kBatch datagrams in one call; how many (kBatch after an
  /// interruption, so that the reading goes on).
  unsigned readBatch(Port& listening, Socket& socket) {
    std::array<mmsghdr, kBatch> messages{};
    std::array<sockaddr_in, kBatch> senders{};
    std::array<iovec, kBatch> parts{};
    for (unsigned i = 0; i < kBatch; ++i) {
      parts[i] = {batch_.bytes.get() + (static_cast<std::size_t>(i) * kLargestDatagram),
                  kLargestDatagram};
      msghdr& message = messages[i].msg_hdr;
      message.msg_name = &senders[i];
      message.msg_namelen = sizeof senders[i];
      message.msg_iov = &parts[i];
      message.msg_iovlen = 1;
      message.msg_control = batch_.controls[i].bytes.data();
      message.msg_controllen = batch_.controls[i].bytes.size();
    }
    const int count = recvmmsg(socket.socket.native_handle(), messages.data(), kBatch,
                               MSG_DONTWAIT, nullptr);
    if (count < 0) return errno == EINTR ? kBatch : 0;
    const double readAt = clock_.seconds();
    const double wallAt = wallSeconds();
    for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
      keep(listening, socket, messages[i], readAt, wallAt);
    }
    return static_cast<unsigned>(count);
  }

  /// Queues one datagram read, with where and when it arrived, if it is one
  /// this listener hears.
  void keep(Port& listening, Socket& socket, mmsghdr& read, double readAt, double wallAt) {
    msghdr& message = read.msg_hdr;
    Ipv4Address destination{};
    unsigned arrivedOn = 0;
    double arrival = readAt;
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
#ifdef SCM_TIMESTAMPNS
      if (each->cmsg_level == SOL_SOCKET && each->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(each), sizeof stamp);
        const double age = wallAt - (static_cast<double>(stamp.tv_sec) +
                                     static_cast<double>(stamp.tv_nsec) * 1e-9);
        if (age >= 0 && age <= kLongestQueueSeconds) arrival = readAt - age;
      }
#endif
    }
    const auto* from = static_cast<const sockaddr_in*>(message.msg_name);
    if (from->sin_family != AF_INET || !keepDatagram(listening.interfaces, listening.everywhere,
                                                     socket.groupsOnly, destination, arrivedOn)) {
      return;
    }
    ReceivedDatagram datagram;
    datagram.localPort = listening.port;
    datagram.sender = toBytes(asio::ip::address_v4(ntohl(from->sin_addr.s_addr)));
    datagram.senderPort = ntohs(from->sin_port);
    const auto* bytes = static_cast<const std::uint8_t*>(message.msg_iov->iov_base);
    datagram.bytes.assign(bytes, bytes + read.msg_len);
    datagram.arrival = arrival;
    queue(std::move(datagram));
  }

  /// Room for one batch of reads, shared by every socket (they are read one
  /// at a time). The pages of a buffer only count once a datagram that long
  /// has been read into them.
  struct Batch {
    struct Control {
      alignas(cmsghdr) std::array<unsigned char, 256> bytes;
    };
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kBatch * kLargestDatagram]};
    std::array<Control, kBatch> controls{};
  };
#endif

  void queue(ReceivedDatagram&& datagram) {
    if (arrived_.size() >= kQueueLimit) {
      arrived_.pop_front();
      ++queueDrops_;
    }
    arrived_.push_back(std::move(datagram));
  }

  Clock& clock_;
  /// One thread runs it: no locking inside.
  asio::io_context io_{1};
#ifdef _WIN32
  asio::signal_set signals_{io_, SIGINT, SIGTERM};
#else
  ReadinessWait wait_;
#endif
  InterfaceWatcher watcher_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::deque<ReceivedDatagram> arrived_;
  std::uint64_t queueDrops_ = 0;
  std::vector<std::uint16_t> shared_;  ///< ports another program held first
  bool stop_ = false;
#ifndef _WIN32
  Batch batch_;
#endif
};

}  // namespace

std::unique_ptr<Network> makeNetwork(Clock& clock) {
  return std::make_unique<AsioNetwork>(clock);
}

}  // namespace ggx
