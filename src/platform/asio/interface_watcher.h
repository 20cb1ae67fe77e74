// Which interfaces multicast can be joined on, and news of their coming and
// going. On Linux a netlink socket, waited on beside the network's sockets,
// hears every change of a link or an IPv4 address the moment it happens, so
// following them costs no wake-up of its own; elsewhere (and where netlink is
// refused) the list is read again at most once a second, on the loop's own
// turns, and compared.
#pragma once

#include <chrono>
#include <vector>

#include "platform/network.h"

namespace ggx {

class InterfaceWatcher {
 public:
  InterfaceWatcher();
  ~InterfaceWatcher();
  InterfaceWatcher(const InterfaceWatcher&) = delete;
  InterfaceWatcher& operator=(const InterfaceWatcher&) = delete;

  /// The interfaces up, multicast-capable and with an IPv4 address, by index.
  static std::vector<NetworkInterface> list();

  /// True, once, after a change (and at the first call).
  bool changed();

  /// The descriptor that becomes readable when the system tells of a
  /// change, or -1 where it tells nothing.
  int descriptor() const { return descriptor_; }
  /// Reads what the system told (once the descriptor is readable).
  void readNews();

  /// How many times the system has told of a change: a wait for datagrams
  /// ends early when this moves.
  unsigned long long heard() const { return heard_; }

 private:
  /// The periodic look where no system events are heard.
  bool lookedAgainAndDiffers();

  bool pending_ = true;
  unsigned long long heard_ = 0;
  int descriptor_ = -1;
  std::vector<NetworkInterface> seen_;
  std::chrono::steady_clock::time_point nextLook_{};
};

}  // namespace ggx
