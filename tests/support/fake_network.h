// A network of the test's own: interfaces it sets and changes at will, joins
// and leaves written down as they happen ("join 239.255.0.1 on eth0"), joins
// refused on the interfaces it names, and datagrams handed in by hand.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/network.h"

namespace ggx::testing {

class FakeNetwork final : public Network {
 public:
  std::string listen(std::string_view /*address*/, std::uint16_t /*port*/) override { return {}; }
  bool portSharedWithOthers(std::uint16_t port) override {
    return std::find(sharedPorts.begin(), sharedPorts.end(), port) != sharedPorts.end();
  }
  std::vector<NetworkInterface> multicastInterfaces() override { return interfaces; }
  bool interfacesChanged() override { return std::exchange(changed, false); }

  std::string joinGroup(std::uint16_t port, const Ipv4Address& group,
                        const NetworkInterface& on) override {
    if (const auto refused = refusals.find(on.name); refused != refusals.end()) {
      return refused->second;
    }
    events.push_back("join " + text(group) + " on " + on.name + portNote(port));
    return {};
  }
  void leaveGroup(std::uint16_t port, const Ipv4Address& group,
                  const NetworkInterface& on) override {
    events.push_back("leave " + text(group) + " on " + on.name + portNote(port));
  }

  std::optional<ReceivedDatagram> receive(double /*timeoutSeconds*/) override {
    if (datagrams.empty()) return std::nullopt;
    ReceivedDatagram next = std::move(datagrams.front());
    datagrams.pop_front();
    return next;
  }
  void sendTo(std::uint16_t /*fromPort*/, const Ipv4Address& /*address*/, std::uint16_t /*port*/,
              std::span<const std::uint8_t> /*bytes*/) override {}
  Ipv4Address localAddressFacing(const Ipv4Address& /*peer*/) override { return {}; }
  bool stopRequested() override { return stop; }

  std::vector<NetworkInterface> interfaces;
  bool changed = true;  ///< what interfacesChanged tells next
  std::vector<std::string> events;
  std::map<std::string, std::string> refusals;  ///< interface name: why a join there fails
  std::vector<std::uint16_t> sharedPorts;
  std::deque<ReceivedDatagram> datagrams;
  bool stop = false;
  /// The port joins are expected on; another is written down with the event.
  std::uint16_t usualPort = 5568;

 private:
  static std::string text(const Ipv4Address& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
  }
  std::string portNote(std::uint16_t port) const {
    return port == usualPort ? "" : " port " + std::to_string(port);
  }
};

}  // namespace ggx::testing
