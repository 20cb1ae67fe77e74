// The E1.31 groups joined: every interface, or those listened on; interfaces
// that go and come back; universes wanted that change (sync addresses), each
// logged per interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/multicast_groups.h"
#include "support/fake_network.h"

namespace ggx::live {
namespace {

using Lines = std::vector<std::string>;

const NetworkInterface kWired{"eth0", 2, {{10, 0, 0, 2}}};
const NetworkInterface kWireless{"wlan0", 3, {{192, 168, 1, 20}, {192, 168, 7, 1}}};

class MulticastGroupsTest : public ::testing::Test {
 protected:
  // The change flag is asked for anew on every call, and one `changed = true` serves one call
  // only. A test that edits `network.interfaces` after its first follow must set the flag again
  // for the edit to be noticed.
  void follow(const std::vector<int>& universes) {
    groups.follow(universes, network.interfacesChanged(), log);
  }
  /// The joins and leaves, and the log lines, since the last look.
  std::pair<Lines, Lines> taken() {
    // Both lists are emptied as they are read, so each expectation covers only the steps since the
    // previous call. A bare `taken();` throws away the joins made during setup.
    return {std::exchange(network.events, {}), std::exchange(lines, {})};
  }

  testing::FakeNetwork network;
  Lines lines;
  std::function<void(std::string)> log = [this](std::string line) {
    lines.push_back(std::move(line));
  };
  // Declared after `network` because it is constructed from it, and members are built in
  // declaration order. The empty address list means every interface.
  MulticastGroups groups{network, 5568, {}};
};

TEST_F(MulticastGroupsTest, JoinsEveryUniverseOnEveryInterfaceAndSaysSoForEach) {
  network.interfaces = {kWired, kWireless};
  // Out of order and with 2 given twice, yet the joins come out ascending and once each, and the
  // log folds them into the range 1-2.
  follow({2, 1, 0, 64000, 2});  // 0 and 64000 name no E1.31 group
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{
                         {"join 239.255.0.1 on eth0", "join 239.255.0.2 on eth0",
                          "join 239.255.0.1 on wlan0", "join 239.255.0.2 on wlan0"},
                         {"E1.31 multicast on eth0: joined universes 1-2",
                          "E1.31 multicast on wlan0: joined universes 1-2"}}));
  follow({1, 2});
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{}));  // nothing new: nothing done, nothing said
}

TEST_F(MulticastGroupsTest, ListeningOnAnAddressJoinsOnItsInterfaceOnly) {
  // A separate object with its own listen address; the fixture's `groups` is never followed here,
  // so all recorded events come from this one.
  MulticastGroups listened(network, 5568, {"192.168.7.1"});
  network.interfaces = {kWired, kWireless};
  listened.follow(std::vector<int>{1}, network.interfacesChanged(), log);
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{{"join 239.255.0.1 on wlan0"},
                                              {"E1.31 multicast on wlan0: joined universes 1"}}));
}

TEST_F(MulticastGroupsTest, AnInterfaceThatGoesIsLeftAndOneThatComesBackIsJoinedAgain) {
  network.interfaces = {kWired, kWireless};
  follow({1});
  taken();
  network.interfaces = {kWired};
  network.changed = true;
  follow({1});
  EXPECT_EQ(taken(),
            (std::pair<Lines, Lines>{{"leave 239.255.0.1 on wlan0"},
                                     {"E1.31 multicast on wlan0: lost, the interface is gone or down"}}));
  // Plugged in again: a new index.
  NetworkInterface again = kWireless;
  again.index = 7;
  network.interfaces = {kWired, again};
  follow({1});
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{{}, {}}));  // not seen until the network says so
  network.changed = true;
  follow({1});
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{{"join 239.255.0.1 on wlan0"},
                                              {"E1.31 multicast on wlan0: joined universes 1"}}));
}

TEST_F(MulticastGroupsTest, SyncAddressesAreJoinedWhenWantedAndLeftWhenNot) {
  network.interfaces = {kWired};
  follow({1, 2});
  taken();
  // The universe's high and low bytes end the group address: 7000 = 27 * 256 + 88, hence
  // 239.255.27.88. Universes 1 and 2 stay joined, so only the new one shows up.
  follow({1, 2, 7000});
  EXPECT_EQ(taken(),
            (std::pair<Lines, Lines>{{"join 239.255.27.88 on eth0"},
                                     {"E1.31 multicast on eth0: joined universes 7000"}}));
  follow({1, 2});
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{{"leave 239.255.27.88 on eth0"},
                                              {"E1.31 multicast on eth0: left universes 7000"}}));
}

TEST_F(MulticastGroupsTest, RefusedJoinsAreSaidAndNoInterfaceMeansUnicastOnly) {
  // No interface has been set yet, so nothing can be joined and one line says so.
  follow({1});
  EXPECT_EQ(taken(),
            (std::pair<Lines, Lines>{{},
                                     {"no E1.31 multicast: no interface with multicast and an IPv4 "
                                      "address is up; unicast only until one is"}}));
  network.interfaces = {kWired, kWireless};
  // Refusals are keyed by interface name. The refused join records no event, and wlan0 is still
  // joined after eth0 fails.
  network.refusals["eth0"] = "No buffer space available";
  network.changed = true;
  follow({1});
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{
                         {"join 239.255.0.1 on wlan0"},
                         {"E1.31 multicast on eth0: not joined (No buffer space available)",
                          "E1.31 multicast on wlan0: joined universes 1"}}));
  // A refused interface that goes was never joined: no loss to tell.
  network.interfaces = {kWireless};
  network.changed = true;
  follow({1});
  // Empty events also show that wlan0, still present, keeps its membership through the change
  // instead of being left and joined again.
  EXPECT_EQ(taken(), (std::pair<Lines, Lines>{}));
}

}  // namespace
}  // namespace ggx::live
