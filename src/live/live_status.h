// What ggx-live is doing, as data for anyone who shows it (the web page, its
// JSON and metrics): the sources, the counters, the port, and the picture on
// the panels. The receive loop fills a StatusBoard; readers on other threads
// take copies. The loop never waits on a reader for longer than a copy.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/display.h"
#include "live/drop_reason.h"

namespace ggx::live {

enum class Protocol { E131, ArtNet, Ddp };
inline constexpr std::size_t kProtocolCount = 3;

/// "E1.31", "Art-Net", "DDP".
const char* protocolName(Protocol protocol);

/// One sender, as the page lists it. `name` is the sender's own words, raw:
/// whoever shows it escapes it for where it goes.
struct SourceStatus {
  Protocol protocol = Protocol::E131;
  std::string name;     ///< the E1.31 source name; empty for Art-Net and DDP
  std::string address;  ///< "10.0.0.5"
  int priority = -1;    ///< E1.31 only; -1 elsewhere
  std::vector<int> universes;
  bool synchronised = false;
  double secondsSinceSeen = 0;
};

/// Who a universe's picture comes from: one protocol holds it at a time.
struct UniverseHolder {
  int universe = 0;
  Protocol protocol = Protocol::E131;
  std::string name;     ///< the E1.31 source name, raw; empty for Art-Net and DDP
  std::string address;  ///< "10.0.0.5"
};

/// Open; stalled: open, but the device has taken nothing for a while although
/// bytes wait for it (a board that stopped reading); lost: gone, tried again.
enum class PortState { Open, Stalled, Lost };

/// "open", "stalled", "lost".
const char* portStateName(PortState state);

struct LiveStatus {
  std::string version;
  double uptimeSeconds = 0;
  std::string portName;
  int panels = 0;
  std::string listening;  ///< "E1.31 on *:5568, Art-Net on *:6454, ..."
  std::string mapping;    ///< as the log describes it
  std::vector<int> universes;

  PortState portState = PortState::Open;
  std::string portReason;  ///< why the port is lost (and being tried again); "" while open
  double stalledSeconds = 0;  ///< while stalled: how long the device has taken nothing

  std::vector<SourceStatus> sources;
  std::vector<UniverseHolder> holders;  ///< the mapped universes held now, ascending
  double packetsPerSecond = 0;
  double framesPerSecond = 0;
  double lineLoad = 0;    ///< share of the line's speed used, 0 to 1
  double lagSeconds = 0;  ///< what waits for the line, in the line's time

  std::array<unsigned long long, kProtocolCount> packetsIn{};
  unsigned long long packetsUsed = 0;
  DropCounts drops;
  unsigned long long terminatedPackets = 0;
  unsigned long long lostInSystem = 0;
  unsigned long long framesIn = 0;
  unsigned long long framesSent = 0;
  unsigned long long framesDropped = 0;
  unsigned long long framesRefreshed = 0;  ///< the picture sent again on an idle line
  unsigned long long lineBytes = 0;
};

/// The newest status and picture, handed from the receive loop to readers on
/// other threads.
class StatusBoard {
 public:
  /// The picture now on the panels; bumps pictureVersion.
  void setPicture(const DisplayFrame& frame);
  void setStatus(LiveStatus status);

  struct Picture {
    DisplayFrame frame;
    std::uint64_t version = 0;
  };
  Picture picture() const;
  /// Counts the pictures set; readers poll it to see a new one without a lock.
  std::uint64_t pictureVersion() const { return pictureVersion_.load(std::memory_order_acquire); }
  LiveStatus status() const;
  std::uint64_t statusVersion() const { return statusVersion_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  DisplayFrame frame_;
  LiveStatus status_;
  std::atomic<std::uint64_t> pictureVersion_{0};
  std::atomic<std::uint64_t> statusVersion_{0};
};

}  // namespace ggx::live

namespace ggx::live {

/// A status page being served (ggx-live --http); it stops when destroyed.
class StatusPage {
 public:
  virtual ~StatusPage() = default;
  /// Where to open it: "http://127.0.0.1:8080/".
  virtual std::string url() const = 0;
};

/// Starts serving `board` on `address`:`port`; nothing, with `error` set,
/// when it cannot listen there. The page reads `board` for as long as it runs.
using StatusPageStarter = std::function<std::unique_ptr<StatusPage>(
    const std::string& address, std::uint16_t port, const StatusBoard& board,
    std::string& error)>;

}  // namespace ggx::live
