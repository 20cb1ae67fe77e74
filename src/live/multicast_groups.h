// The E1.31 multicast groups ggx-live belongs to: those of the universes it
// wants, on every interface multicast can be joined on (or on the interfaces
// of the addresses it listens on), followed as interfaces come and go and as
// the universes wanted change. Each interface's joins, leaves and loss are
// logged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/network.h"

namespace ggx::live {

class MulticastGroups {
 public:
  /// Groups on `port`, on the interfaces holding one of the addresses
  /// `listened` ("10.0.0.2"; none: every interface).
  MulticastGroups(Network& network, std::uint16_t port, std::vector<std::string> listened);

  /// Joins the groups of `universes` (those E1.31 can name; others are passed
  /// over) on every interface to use, and leaves the groups no longer wanted.
  /// The interfaces are read again when `interfacesChanged`, and at the first call.
  void follow(std::span<const int> universes, bool interfacesChanged,
              const std::function<void(std::string)>& log);

 private:
  struct Joined {
    NetworkInterface on;
    std::vector<int> universes;  ///< ascending
  };

  std::vector<NetworkInterface> usable(std::vector<NetworkInterface> all) const;
  /// Lets go of the interfaces no longer there.
  void loseGone(const std::function<void(std::string)>& log);
  /// Brings the groups joined on `on` to the universes wanted.
  void update(const NetworkInterface& on, const std::function<void(std::string)>& log);

  Network& network_;
  std::uint16_t port_;
  std::vector<std::string> listened_;
  std::optional<std::vector<NetworkInterface>> interfaces_;
  std::vector<int> wanted_;  ///< ascending
  std::vector<Joined> joined_;
  bool toldNone_ = false;
};

}  // namespace ggx::live
