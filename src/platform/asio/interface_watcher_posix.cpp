/*
 * Lists the IPv4 interfaces that are up and can multicast, and on Linux hears of changes through a
 * routing netlink socket. The constructor opens that socket, readNews drains it and marks news as
 * pending, and the destructor closes it. The list does not come from the socket: it is asked of
 * the system afresh on each call. Elsewhere the constructor opens nothing and readNews does
 * nothing.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/asio/interface_watcher.h"

#ifdef __linux__
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#endif

namespace ggx {

namespace {

/// The index of an interface by the name getifaddrs gives, which for an
/// address with a label ("eth0:1") is the label.
unsigned indexOf(const std::string& name) {
  if (const unsigned index = if_nametoindex(name.c_str()); index != 0) return index;
  return if_nametoindex(name.substr(0, name.find(':')).c_str());
}

}  // namespace

#ifdef __linux__
InterfaceWatcher::InterfaceWatcher() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  // Without the socket list still works; descriptor_ is set only once bind has succeeded.
  if (fd < 0) return;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return;
  }
  descriptor_ = fd;
}

void InterfaceWatcher::readNews() {
  // What changed is read from the system afresh; the messages only say that
  // something did (or, when they overflowed, that anything may have).
  std::array<char, 8192> message{};
  // Reads until the socket is empty, when recv fails with EAGAIN; after ENOBUFS, which reports
  // lost messages, reading goes on.
  while (recv(descriptor_, message.data(), message.size(), MSG_DONTWAIT) > 0 || errno == ENOBUFS) {
  }
  pending_ = true;
  ++heard_;
}
#else
InterfaceWatcher::InterfaceWatcher() = default;

void InterfaceWatcher::readNews() {}
#endif

InterfaceWatcher::~InterfaceWatcher() {
  if (descriptor_ >= 0) close(descriptor_);
}

std::vector<NetworkInterface> InterfaceWatcher::list() {
  std::vector<NetworkInterface> found;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return found;
  for (const ifaddrs* each = all; each != nullptr; each = each->ifa_next) {
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
    if ((each->ifa_flags & IFF_UP) == 0 || (each->ifa_flags & IFF_MULTICAST) == 0) continue;
    const std::string name = each->ifa_name;
    const unsigned index = indexOf(name);
    if (index == 0) continue;
    sockaddr_in local{};
    std::memcpy(&local, each->ifa_addr, sizeof local);
    Ipv4Address address{};
    // s_addr is in network order, so address[0] is the first number of the dotted form.
    std::memcpy(address.data(), &local.sin_addr.s_addr, 4);
    auto known = std::find_if(found.begin(), found.end(),
                              [index](const NetworkInterface& one) { return one.index == index; });
    // A label shares its interface's index: eth0 and eth0:1, both of index 2, become one entry
    // named eth0 with two addresses.
    if (known == found.end()) {
      found.push_back({name.substr(0, name.find(':')), index, {}});
      // push_back may move the entries, so the iterator is taken anew.
      known = found.end() - 1;
    }
    known->addresses.push_back(address);
  }
  freeifaddrs(all);
  std::sort(found.begin(), found.end(), [](const NetworkInterface& a, const NetworkInterface& b) {
    return a.index < b.index;
  });
  return found;
}

}  // namespace ggx
