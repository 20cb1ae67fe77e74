/*
 * Keeps the multicast groups joined in step with the universes wanted and the interfaces that are
 * up. follow() reduces the request to a sorted list, looks at the interfaces again when told they
 * changed, forgets those that are gone, then leaves and joins groups on each that remains. What
 * was joined is recorded per interface, and later calls work out their leaves and joins from that
 * record.
 */
#include "live/multicast_groups.h"

#include <algorithm>
#include <iterator>

#include "live/e131_packet.h"
#include "live/live_receiver.h"
#include "live/universe_list.h"

namespace ggx::live {

namespace {

/// The universes in `from` that are not in `taken` (both ascending).
std::vector<int> without(const std::vector<int>& from, const std::vector<int>& taken) {
  std::vector<int> rest;
  std::set_difference(from.begin(), from.end(), taken.begin(), taken.end(),
                      std::back_inserter(rest));
  return rest;
}

Ipv4Address groupOf(int universe) {
  return e131MulticastGroup(static_cast<std::uint16_t>(universe));
}

}  // namespace

MulticastGroups::MulticastGroups(Network& network, std::uint16_t port,
                                 std::vector<std::string> listened)
    : network_(network), port_(port), listened_(std::move(listened)) {}

void MulticastGroups::follow(std::span<const int> universes, bool interfacesChanged,
                             const std::function<void(std::string)>& log) {
  std::vector<int> wanted;
  // Numbers outside the E1.31 range, such as 0, are dropped before groupOf() narrows them to 16
  // bits; the sort below is what without() relies on.
  std::copy_if(universes.begin(), universes.end(), std::back_inserter(wanted),
               [](int universe) { return universe >= 1 && universe <= kE131MaxUniverse; });
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // Until the first call has filled interfaces_, even an empty list goes on, so the interfaces are
  // looked up at least once.
  if (!interfacesChanged && interfaces_ && wanted == wanted_) return;
  wanted_ = std::move(wanted);
  if (interfacesChanged || !interfaces_) {
    interfaces_ = usable(network_.multicastInterfaces());
    loseGone(log);
    if (interfaces_->empty() && !toldNone_) {
      log("no E1.31 multicast: no interface with multicast and an IPv4 address is up; unicast "
          "only until one is");
    }
    // Reset once an interface is back, so each outage is logged once.
    toldNone_ = interfaces_->empty();
  }
  for (const NetworkInterface& on : *interfaces_) update(on, log);
}

std::vector<NetworkInterface> MulticastGroups::usable(std::vector<NetworkInterface> all) const {
  // With no listen addresses every interface counts; otherwise one matching address is enough to
  // keep it.
  if (listened_.empty()) return all;
  std::erase_if(all, [this](const NetworkInterface& each) {
    return std::none_of(each.addresses.begin(), each.addresses.end(),
                        [this](const Ipv4Address& address) {
                          return std::find(listened_.begin(), listened_.end(),
                                           addressText(address)) != listened_.end();
                        });
  });
  return all;
}

void MulticastGroups::loseGone(const std::function<void(std::string)>& log) {
  std::erase_if(joined_, [this, &log](const Joined& joined) {
    // Matched by index, not by name. Dropping the record means an interface seen again later
    // starts with nothing joined.
    const bool there =
        std::any_of(interfaces_->begin(), interfaces_->end(),
                    [&joined](const NetworkInterface& each) { return each.index == joined.on.index; });
    if (there) return false;
    for (const int universe : joined.universes) {
      network_.leaveGroup(port_, groupOf(universe), joined.on);
    }
    if (!joined.universes.empty()) {
      log("E1.31 multicast on " + joined.on.name + ": lost, the interface is gone or down");
    }
    return true;
  });
}

void MulticastGroups::update(const NetworkInterface& on,
                             const std::function<void(std::string)>& log) {
  auto known = std::find_if(joined_.begin(), joined_.end(),
                            [&on](const Joined& each) { return each.on.index == on.index; });
  if (known == joined_.end()) {
    joined_.push_back({on, {}});
    known = joined_.end() - 1;
  }
  known->on = on;
  // Holding 1, 2, 3 and wanting 2, 3, 4 leaves 1 here and joins 4 below.
  const std::vector<int> unwanted = without(known->universes, wanted_);
  for (const int universe : unwanted) network_.leaveGroup(port_, groupOf(universe), on);
  if (!unwanted.empty()) {
    known->universes = without(known->universes, unwanted);
    log("E1.31 multicast on " + on.name + ": left universes " + universeRanges(unwanted));
  }
  const std::vector<int> missing = without(wanted_, known->universes);
  if (missing.empty()) return;
  std::vector<int> joined;
  std::vector<int> missed;
  std::string why;
  for (const int universe : missing) {
    const std::string error = network_.joinGroup(port_, groupOf(universe), on);
    (error.empty() ? joined : missed).push_back(universe);
    if (why.empty()) why = error;
  }
  std::vector<int> now;
  std::merge(known->universes.begin(), known->universes.end(), joined.begin(), joined.end(),
             std::back_inserter(now));
  // Only successful joins are recorded, still ascending: holding 2, 3 and wanting 2 to 5, with 4
  // refused, records 2, 3, 5. Universe 4 is tried again when a later call gets past the early
  // return in follow().
  known->universes = std::move(now);
  log(multicastJoinReport(on.name, joined, missed, why));
}

}  // namespace ggx::live
