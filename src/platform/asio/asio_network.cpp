// The network service over standalone Asio: one UDP socket per listening
// address and port, each with a receive always pending, and a signal set for
// Ctrl-C and SIGTERM, all on one io_context that receive() runs.
#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <deque>

#include "platform/network.h"

namespace ggx {
namespace {

using asio::ip::udp;

constexpr std::size_t kLargestDatagram = 65536;

Ipv4Address toBytes(const asio::ip::address_v4& address) {
  return address.to_bytes();
}

asio::ip::address_v4 fromBytes(const Ipv4Address& address) {
  return asio::ip::address_v4(address);
}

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
    asio::ip::address_v4 bindAddress = asio::ip::address_v4::any();
    if (!address.empty()) {
      bindAddress = asio::ip::make_address_v4(std::string(address), error);
      if (error) return "not an IPv4 address";
    }
    auto listener = std::make_unique<Listener>(io_, port, bindAddress);
    listener->socket.open(udp::v4(), error);
    if (!error) listener->socket.bind(udp::endpoint(bindAddress, port), error);
    if (error) return error.message();
    startReceive(*listener);
    listeners_.push_back(std::move(listener));
    return {};
  }

  std::string joinGroup(std::uint16_t port, const Ipv4Address& group) override {
    for (auto& listener : listeners_) {
      if (listener->port != port) continue;
      asio::error_code error;
      if (listener->address.is_unspecified()) {
        listener->socket.set_option(asio::ip::multicast::join_group(fromBytes(group)), error);
      } else {
        listener->socket.set_option(
            asio::ip::multicast::join_group(fromBytes(group), listener->address), error);
      }
      if (error) return error.message();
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
    for (auto& listener : listeners_) {
      if (listener->port != fromPort) continue;
      asio::error_code ignored;
      listener->socket.send_to(asio::buffer(bytes.data(), bytes.size()),
                               udp::endpoint(fromBytes(address), port), 0, ignored);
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

 private:
  struct Listener {
    Listener(asio::io_context& io, std::uint16_t listenPort, const asio::ip::address_v4& bound)
        : socket(io), port(listenPort), address(bound) {}
    udp::socket socket;
    std::uint16_t port;
    asio::ip::address_v4 address;
    udp::endpoint sender;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kLargestDatagram);
  };

  void startReceive(Listener& listener) {
    listener.socket.async_receive_from(
        asio::buffer(listener.buffer), listener.sender,
        [this, &listener](const asio::error_code& error, std::size_t size) {
          if (error == asio::error::operation_aborted) return;
          // Any other error (on Windows a reply that met a closed port comes
          // back as a reset on the next receive) loses one datagram at most.
          if (!error && listener.sender.address().is_v4()) {
            ReceivedDatagram datagram;
            datagram.localPort = listener.port;
            datagram.sender = toBytes(listener.sender.address().to_v4());
            datagram.senderPort = listener.sender.port();
            datagram.bytes.assign(listener.buffer.begin(),
                                  listener.buffer.begin() + static_cast<std::ptrdiff_t>(size));
            arrived_.push_back(std::move(datagram));
          }
          startReceive(listener);
        });
  }

  asio::io_context io_;
  asio::signal_set signals_{io_, SIGINT, SIGTERM};
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::deque<ReceivedDatagram> arrived_;
  bool stop_ = false;
};

}  // namespace

std::unique_ptr<Network> makeNetwork() {
  return std::make_unique<AsioNetwork>();
}

}  // namespace ggx
