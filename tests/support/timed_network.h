// A network on a virtual clock, with no interfaces to join groups on: datagrams arrive, things happen (a board
// reads again) and the stop signal comes at times a test sets, and a wait
// lets exactly the time pass that it waited, so a loop's timing is exact
// and instant. Every wait is kept, to count the loop's wake-ups.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/network.h"
#include "support/fake_clock.h"

namespace ggx::testing {

class TimedNetwork final : public Network {
 public:
  explicit TimedNetwork(FakeClock& clock) : clock_(clock) {}

  /// A datagram for `port` that arrives at `time`.
  void datagramAt(double time, std::uint16_t port, std::vector<std::uint8_t> bytes) {
    ReceivedDatagram datagram;
    datagram.localPort = port;
    datagram.sender = {127, 0, 0, 1};
    datagram.senderPort = 50000;
    datagram.bytes = std::move(bytes);
    add({time, std::move(datagram), {}});
  }
  /// Something that happens at `time` and wakes nothing.
  void at(double time, std::function<void()> action) { add({time, std::nullopt, std::move(action)}); }
  /// Ctrl-C at `time`.
  void stopAt(double time) { stopAt_ = time; }

  std::string listen(std::string_view, std::uint16_t) override { return {}; }
  bool portSharedWithOthers(std::uint16_t) override { return false; }
  std::vector<NetworkInterface> multicastInterfaces() override { return {}; }
  bool interfacesChanged() override { return false; }
  std::string joinGroup(std::uint16_t, const Ipv4Address&, const NetworkInterface&) override {
    return {};
  }
  void leaveGroup(std::uint16_t, const Ipv4Address&, const NetworkInterface&) override {}

  std::optional<ReceivedDatagram> receive(double timeoutSeconds) override {
    waits.push_back(timeoutSeconds);
    const double until = clock_.seconds() + timeoutSeconds;
    while (true) {
      const double next = events_.empty() ? std::numeric_limits<double>::infinity()
                                          : events_.front().time;
      if (std::min(next, stopAt_) > until) break;
      if (stopAt_ < next) {
        clock_.advanceTo(stopAt_);
        return std::nullopt;
      }
      Event event = std::move(events_.front());
      events_.erase(events_.begin());
      clock_.advanceTo(event.time);
      if (event.datagram) return std::move(event.datagram);
      event.action();
    }
    clock_.advanceTo(until);
    ++timerWakes;
    return std::nullopt;
  }

  void sendTo(std::uint16_t, const Ipv4Address&, std::uint16_t,
              std::span<const std::uint8_t>) override {}
  Ipv4Address localAddressFacing(const Ipv4Address&) override { return {127, 0, 0, 1}; }
  bool stopRequested() override { return clock_.seconds() >= stopAt_; }

  std::vector<double> waits;  ///< the timeout of every receive, in order
  int timerWakes = 0;         ///< receives that ended with nothing but time passed

 private:
  struct Event {
    double time;
    std::optional<ReceivedDatagram> datagram;
    std::function<void()> action;
  };
  void add(Event event) {
    auto place = events_.begin();
    while (place != events_.end() && place->time <= event.time) ++place;
    events_.insert(place, std::move(event));
  }

  FakeClock& clock_;
  std::vector<Event> events_;
  double stopAt_ = std::numeric_limits<double>::infinity();
};

}  // namespace ggx::testing
