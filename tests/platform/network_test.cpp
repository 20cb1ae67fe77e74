// The network service itself, on loopback: a datagram carries the time the
// kernel took it, not the time it was read, and a stop signal ends a wait at
// once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/network.h"
#include "platform/posix/posix_clock.h"
#include "support/child_process.h"
#include "support/loopback_sender.h"

namespace ggx {
namespace {

TEST(AsioNetwork, ADatagramCarriesTheTimeItArrivedNotTheTimeItWasRead) {
  if (testing::underEmulator()) GTEST_SKIP() << "qemu-user passes on no receive stamps of the kernel";
  PosixClock clock;
  const auto network = makeNetwork(clock);
  const std::uint16_t port = kit::freeLoopbackPort(SOCK_DGRAM);
  ASSERT_EQ(network->listen("127.0.0.1", port), "");
  const kit::LoopbackSender sender;
  // The system turns on stamping at arrival a moment after the first socket
  // asks for it (until then a datagram is stamped when it is read), so the
  // first datagrams of a quiet machine may carry no time of their own: a few tries.
  std::string seen;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const double sentAt = clock.seconds();
    sender.send(port, {1, 2, 3});
    // The loop busy elsewhere for a while before it reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double readFrom = clock.seconds();
    const auto datagram = network->receive(5);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    // The kernel stamps by the wall clock, turned into the program's clock by
    // two readings that a loaded machine can part by a little.
    EXPECT_GE(datagram->arrival, sentAt - 0.05);
    if (datagram->arrival < readFrom - 0.3) return;
    seen += " " + std::to_string(datagram->arrival - readFrom);
  }
  ADD_FAILURE() << "every datagram carried the time it was read (arrival - read:" << seen << ")";
}

TEST(AsioNetwork, AStopSignalEndsTheWaitAndIsTold) {
  PosixClock clock;
  const auto network = makeNetwork(clock);
  ASSERT_EQ(network->listen("127.0.0.1", kit::freeLoopbackPort(SOCK_DGRAM)), "");
  EXPECT_FALSE(network->stopRequested());
  raise(SIGTERM);
  const double before = clock.seconds();
  EXPECT_FALSE(network->receive(30));
  EXPECT_LT(clock.seconds() - before, 20);  // not the whole wait
  EXPECT_TRUE(network->stopRequested());
}

}  // namespace
}  // namespace ggx
