// Clients of ggx-live's status page over loopback, for the live tests and the
// live benchmark: what a careless or hostile network does to the page (a live
// page that never reads, connections that never ask), and one plain request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ggx::kit {

/// One connection that opens the live events and then never reads them, its
/// receive buffer kept small so that the server's writes back up at once, and
/// `idle` connections that never send a byte; all closed when destroyed.
class HostilePageClients {
 public:
  HostilePageClients(std::uint16_t port, int idle);
  ~HostilePageClients();
  HostilePageClients(const HostilePageClients&) = delete;
  HostilePageClients& operator=(const HostilePageClients&) = delete;

  /// "" when every connection was made and the event stream was answered;
  /// otherwise what failed.
  const std::string& failure() const { return failure_; }

 private:
  std::vector<int> fds_;
  std::string failure_;
};

/// The whole answer to "GET `path`" from 127.0.0.1:`port` (headers and body,
/// the connection closed after it), waiting at most `seconds`; what arrived.
std::string httpGet(std::uint16_t port, const std::string& path, double seconds);

}  // namespace ggx::kit
