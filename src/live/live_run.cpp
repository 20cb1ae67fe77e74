#include "live/live_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include "config/settings.h"
#include "ggx_version.h"
#include "link/panel_port.h"
#include "link/port_name.h"
#include "link/port_reasons.h"
#include "live/frame_sender.h"
#include "live/live_receiver.h"
#include "live/mapping_reach.h"
#include "live/multicast_groups.h"
#include "live/status_line.h"
#include "mapping/mapping_options.h"
#include "services/text_source.h"

namespace ggx::live {

namespace {

constexpr double kStatusInterval = 0.5;
// The longest wait for a datagram: with no source heard, the loop wakes for
// nothing else unless something is due (a refresh, the watchdog, the blank).
constexpr double kIdleWait = 1.0;
constexpr double kGroupLookInterval = 0.25;  // between looks at the sync addresses seen

struct Listening {
  const char* protocol;
  std::uint16_t port;
  const char* portOption;
};

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

class Reporter {
 public:
  explicit Reporter(LiveServices& services) : services_(services) {}

  void log(const std::string& line) {
    clearStatus();
    services_.out << line << "\n";
    services_.out.flush();
    redraw();
  }

  void status(const StatusFields& fields) {
    if (!services_.terminal) return;
    // The width is asked at every redraw: the terminal may have been resized.
    status_ = statusLine(fields, services_.terminalColumns ? services_.terminalColumns() : 0);
    redraw();
  }

  void finish() {
    if (services_.terminal && !status_.empty()) services_.out << "\n";
    services_.out.flush();
  }

 private:
  void clearStatus() {
    if (services_.terminal && !status_.empty()) services_.out << "\r\x1b[K";
  }
  void redraw() {
    if (!services_.terminal || status_.empty()) return;
    services_.out << "\r" << status_ << "\x1b[K";
    services_.out.flush();
  }

  LiveServices& services_;
  std::string status_;
};

struct Rates {
  double packets = 0;  ///< used a second
  double frames = 0;   ///< in a second
  double load = 0;     ///< share of the line's speed
};

// The packet and frame rates, the frames sent and dropped and the line's load
// since the status line was last drawn.
class StatusMeter {
 public:
  explicit StatusMeter(double now) : last_(now) {}

  const Rates& rates() const { return rates_; }

  // New rates and a new status line when kStatusInterval has passed since the last.
  void update(double now, const LiveReceiver& receiver, const FrameSender& sender,
              Reporter& reporter) {
    if (now - last_ < kStatusInterval) return;
    const double span = now - last_;
    rates_ = {static_cast<double>(receiver.packetsUsed() - packets_) / span,
              static_cast<double>(receiver.framesIn() - frames_) / span,
              static_cast<double>(sender.bytesWritten() - bytes_) / (kLineBytesPerSecond * span)};
    reporter.status({static_cast<std::size_t>(receiver.sourceCount()), rates_.packets,
                     rates_.frames, sender.framesSent(), sender.framesDropped(),
                     std::lround(rates_.load * 100), receiver.drops().total(),
                     receiver.synchronisedSources().size(), receiver.kernelDrops(),
                     sender.portLost(),
                     sender.portState() == PortState::Stalled});
    last_ = now;
    packets_ = receiver.packetsUsed();
    frames_ = receiver.framesIn();
    bytes_ = sender.bytesWritten();
  }

 private:
  double last_;
  Rates rates_;
  unsigned long long packets_ = 0;
  unsigned long long frames_ = 0;
  unsigned long long bytes_ = 0;
};

// Hands the status page what it shows: each picture as it is sent, and the
// status every kPagePublishInterval. The copies are small; the page's own
// work happens on its own thread.
class PagePublisher {
 public:
  static constexpr double kPagePublishInterval = 0.25;

  PagePublisher(StatusBoard& board, LiveStatus fixed, double now)
      : board_(board), fixed_(std::move(fixed)), startedAt_(now) {}

  void update(double now, const LiveReceiver& receiver, FrameSender& sender, const Rates& rates) {
    if (sender.framesSent() != framesSeen_) {
      framesSeen_ = sender.framesSent();
      if (sender.lastSent()) board_.setPicture(*sender.lastSent());
    }
    // A change of the port's state is shown at once, not at the next interval.
    if (now < nextStatusAt_ && sender.portState() == portState_) return;
    nextStatusAt_ = now + kPagePublishInterval;
    portState_ = sender.portState();
    LiveStatus status = fixed_;
    status.uptimeSeconds = now - startedAt_;
    status.portState = sender.portState();
    status.portReason = sender.portLost();
    if (status.portState == PortState::Stalled) status.stalledSeconds = sender.stalledFor(now);
    status.sources = receiver.sources(now);
    status.holders = receiver.holders();
    status.packetsPerSecond = rates.packets;
    status.framesPerSecond = rates.frames;
    status.lineLoad = rates.load;
    status.lagSeconds = sender.lagSeconds(now);
    for (std::size_t i = 0; i < kProtocolCount; ++i) {
      status.packetsIn[i] = receiver.packetsIn(static_cast<Protocol>(i));
    }
    status.packetsUsed = receiver.packetsUsed();
    status.drops = receiver.drops();
    status.terminatedPackets = receiver.terminatedPackets();
    status.lostInSystem = receiver.kernelDrops();
    status.framesIn = receiver.framesIn();
    status.framesSent = sender.framesSent();
    status.framesDropped = sender.framesDropped();
    status.framesRefreshed = sender.framesRefreshed();
    status.lineBytes = sender.bytesWritten();
    board_.setStatus(std::move(status));
  }

 private:
  StatusBoard& board_;
  LiveStatus fixed_;
  double startedAt_;
  double nextStatusAt_ = 0;
  PortState portState_ = PortState::Open;
  unsigned long long framesSeen_ = 0;
};

// Reads the settings file and opens the port it names, as ggx does; the
// settings, or nothing once the reason is told.
std::optional<Settings> openPanels(const LiveOptions& options, LiveServices& services) {
  // Read by the same rules as ggx reads it (a byte-order mark passed over,
  // long lines cut), so both programs take the same port from one file.
  const std::unique_ptr<FileSource> file = FileSource::open(options.configFile);
  if (!file) {
    services.err << "ggx-live: cannot read " << options.configFile
                 << ": run ggx once to set up the port, or name the file with --config\n";
    return std::nullopt;
  }
  const Settings settings = loadSettings(*file);
  if (!tryOpenPort(services.port, openTextFor(settings.portName))) {
    // The same reasons, in the same words, as ggx gives when its port does not open.
    const MessageVoice voice{"ggx-live", options.configFile};
    const std::string refused = refusedNameMessage(settings.portName, voice);
    services.err << "ggx-live: cannot open the port \"" << settings.portName << "\" named in "
                 << options.configFile << ":\n"
                 << (!refused.empty()
                         ? refused
                         : portFailureMessage(services.port.lastFailure(), settings.portName,
                                              stableNamesOf(services.port.pathDevices()), false,
                                              voice));
    return std::nullopt;
  }
  return settings;
}

// The protocols listened for, with their ports.
std::vector<Listening> protocolsListened(const LiveOptions& options) {
  std::vector<Listening> listening;
  if (options.e131) listening.push_back({"E1.31", options.e131Port, "--e131-port"});
  if (options.artNet) listening.push_back({"Art-Net", options.artNetPort, "--artnet-port"});
  if (options.ddp) listening.push_back({"DDP", options.ddpPort, "--ddp-port"});
  return listening;
}

// Listens on every address given for every protocol wanted; what it listens
// on ("E1.31 on *:5568, ..."), or nothing once the reason is told.
std::optional<std::string> listen(const LiveOptions& options, LiveServices& services) {
  const std::vector<Listening> listening = protocolsListened(options);
  const std::vector<std::string> addresses =
      options.listen.empty() ? std::vector<std::string>{""} : options.listen;
  std::string where;
  for (const Listening& each : listening) {
    const auto& [protocol, port, option] = each;
    for (const auto& address : addresses) {
      const std::string shown = (address.empty() ? "*" : address) + ":" + std::to_string(port);
      if (const std::string error = services.network.listen(address, port); !error.empty()) {
        services.err << "ggx-live: cannot listen for " << protocol << " on " << shown << ": "
                     << error << "\n";
        return std::nullopt;
      }
      where += std::string(where.empty() ? "" : ", ") + protocol + " on " + shown;
    }
  }
  return where;
}

// Says which ports another program held before this one (unicast then reaches
// one of them only), and what to do about it.
void noteSharedPorts(const LiveOptions& options, Network& network,
                     const std::function<void(std::string)>& log) {
  for (const auto& [protocol, port, option] : protocolsListened(options)) {
    if (!network.portSharedWithOthers(port)) continue;
    log(std::string(protocol) + " port " + std::to_string(port) +
        " is shared with another program: unicast to this machine reaches only one of them (on "
        "Linux the one started last), multicast and broadcast reach both; send multicast, stop "
        "the other program, or move one of them to another port (" + option + ")");
  }
}

// The E1.31 groups belonged to: the mapped universes' and those of the
// synchronisation addresses seen in mapped data, on every interface as
// interfaces come and go; without multicast (no interface) unicast still arrives.
class GroupFollower {
 public:
  GroupFollower(const LiveOptions& options, Network& network, std::vector<int> mapped)
      : network_(network),
        groups_(network, options.e131Port, options.listen),
        mapped_(std::move(mapped)),
        e131_(options.e131) {}

  void update(double now, const LiveReceiver& receiver,
              const std::function<void(std::string)>& log) {
    if (!e131_) return;
    const bool interfacesChanged = network_.interfacesChanged();
    if (!interfacesChanged && now < nextLook_) return;
    nextLook_ = now + kGroupLookInterval;
    std::vector<int> wanted = mapped_;
    const std::vector<int> sync = receiver.syncUniverses();
    wanted.insert(wanted.end(), sync.begin(), sync.end());
    groups_.follow(wanted, interfacesChanged, log);
  }

 private:
  Network& network_;
  MulticastGroups groups_;
  std::vector<int> mapped_;
  bool e131_;
  double nextLook_ = 0;
};

// The time a datagram arrived: the system's, where it tells it.
double arrivalOf(const ReceivedDatagram& datagram, double now) {
  return datagram.arrival > 0 ? std::min(datagram.arrival, now) : now;
}

// How long the loop may wait for a datagram from `now`: until the first of
// what time alone brings (the sender's next work, data settling, the blank,
// the watchdog); while sources are heard, no longer than their expiry looks.
double waitFrom(double now, const LiveOptions& options, const LiveReceiver& receiver,
                const FrameSender& sender, bool blanked, std::optional<double> aliveDue) {
  double wakeAt = now + (receiver.sourceCount() > 0 ? kExpiryInterval : kIdleWait);
  const auto before = [&wakeAt](std::optional<double> at) {
    if (at) wakeAt = std::min(wakeAt, *at);
  };
  before(sender.nextServiceAt());
  before(receiver.settleDeadline());
  if (options.blankAfter > 0 && !blanked && receiver.lastData()) {
    before(*receiver.lastData() + options.blankAfter);
  }
  before(aliveDue);
  return std::max(0.0, wakeAt - now);
}

// Datagrams to pictures and pictures to the port, until a stop signal.
void receiveUntilStopped(const LiveOptions& options, LiveServices& services, LiveReceiver& receiver,
                         FrameSender& sender, GroupFollower& groups, Reporter& reporter,
                         PagePublisher* page) {
  const auto log = [&reporter](const std::string& line) { reporter.log(line); };
  const auto reply = [&services](const Reply& each) {
    services.network.sendTo(each.fromPort, each.address, each.port, each.bytes);
  };
  StatusMeter meter(services.clock.seconds());
  ServiceManager* const manager = services.serviceManager;
  // Twice as often as the service manager wants to hear: a late turn is no restart.
  const double aliveEvery = manager != nullptr ? manager->watchdogSeconds() / 2 : 0;
  double aliveAt = services.clock.seconds();
  std::uint64_t kernelDropsSeen = 0;
  bool blanked = false;
  // The page has the port and the mapping from the start, not from the loop's first wake.
  if (page != nullptr) page->update(services.clock.seconds(), receiver, sender, meter.rates());
  while (!services.network.stopRequested()) {
    const double before = services.clock.seconds();
    const double wait =
        waitFrom(before, options, receiver, sender, blanked,
                 aliveEvery > 0 ? std::optional<double>(aliveAt + aliveEvery) : std::nullopt);
    const auto datagram = services.network.receive(wait);
    const double now = services.clock.seconds();
    // While datagrams are read, the receiver's time is when they arrived: a
    // frame's packets read late, all at once, must not settle between them.
    const double heard = datagram ? arrivalOf(*datagram, now) : now;
    if (datagram) {
      if (const auto frame = receiver.receive(*datagram, heard, reply, log)) {
        sender.offer(*frame);
        blanked = false;
      }
    }
    if (const auto frame = receiver.tick(heard, log)) {
      sender.offer(*frame);
      blanked = false;
    }
    if (options.blankAfter > 0 && !blanked && receiver.lastData() &&
        now - *receiver.lastData() >= options.blankAfter) {
      log("no data for " + oneDecimal(options.blankAfter) + " s: panels dark");
      sender.offer(DisplayFrame{});
      blanked = true;
    }
    sender.service(now);
    groups.update(now, receiver, log);
    if (const std::uint64_t drops = services.network.kernelDrops(); drops > kernelDropsSeen) {
      receiver.countKernelDrops(drops - kernelDropsSeen);
      kernelDropsSeen = drops;
    }
    if (aliveEvery > 0 && now - aliveAt >= aliveEvery) {
      manager->alive();
      aliveAt = now;
    }
    meter.update(now, receiver, sender, reporter);
    if (page != nullptr) page->update(now, receiver, sender, meter.rates());
  }
  // A board that stopped reading keeps no bytes that closing the port would wait for.
  sender.finish();
  if (manager != nullptr) manager->stopping();
}

// "stopped: 120 frames in, 118 sent, 2 dropped; packets ignored: 3, 3 not for us"
std::string closingSummary(const LiveReceiver& receiver, const FrameSender& sender) {
  std::string dropped;
  for (std::size_t i = 0; i < kDropReasonCount; ++i) {
    const auto reason = static_cast<DropReason>(i);
    if (receiver.drops().of(reason) == 0) continue;
    dropped += ", " + std::to_string(receiver.drops().of(reason)) + " " +
               std::string(dropReasonName(reason));
  }
  return "stopped: " + std::to_string(receiver.framesIn()) + " frames in, " +
         std::to_string(sender.framesSent()) + " sent, " + std::to_string(sender.framesDropped()) +
         " dropped; packets ignored: " + std::to_string(receiver.drops().total()) + dropped +
         "; stream-terminated " + std::to_string(receiver.terminatedPackets()) +
         ", lost in the system " + std::to_string(receiver.kernelDrops()) + "\n";
}

}  // namespace

int runLive(std::span<const std::string> args, LiveServices services) {
  LiveOptions options;
  if (const std::string error = parseLiveOptions(args, options); !error.empty()) {
    services.err << "ggx-live: " << error << "\n";
    return 2;
  }
  if (options.help) {
    services.out << liveHelpText();
    return 0;
  }
  if (options.version) {
    services.out << "ggx-live " << kVersion << "\n";
    return 0;
  }
  if (const char* problem = mappingProblem(options.mapping);
      problem != nullptr && *problem != '\0') {
    services.err << "ggx-live: " << problem << "\n";
    return 1;
  }
  const MappingReach reach = mappingReach(options);
  if (!reach.refusal.empty()) {
    services.err << "ggx-live: " << reach.refusal << "\n";
    return 1;
  }

  const std::optional<Settings> settings = openPanels(options, services);
  if (!settings) return 1;
  const std::optional<std::string> where = listen(options, services);
  if (!where) return 1;
  StatusBoard board;
  std::unique_ptr<StatusPage> page;
  if (options.httpPort != 0) {
    const std::string shown = options.httpAddress + ":" + std::to_string(options.httpPort);
    if (!services.startStatusPage) {
      services.err << "ggx-live: cannot serve the status page on " << shown
                   << ": this build has no status page\n";
      return 1;
    }
    std::string error;
    page = services.startStatusPage(options.httpAddress, options.httpPort, board, error);
    if (!page) {
      services.err << "ggx-live: cannot serve the status page on " << shown << ": " << error
                   << "\n";
      return 1;
    }
  }

  Reporter reporter(services);
  const std::function<void(std::string)> log = [&reporter](const std::string& line) {
    reporter.log(line);
  };
  LiveReceiver receiver(options, [&services](const Ipv4Address& peer) {
    return services.network.localAddressFacing(peer);
  });
  const auto universes = receiver.mappedUniverses();
  GroupFollower groups(options, services.network, universes);
  groups.update(services.clock.seconds(), receiver, log);
  log("ggx-live " + std::string(kVersion) + ": port " + settings->portName + ", " +
      std::to_string(effectivePanelCount(settings->panelCount)) + " panels; listening for " +
      *where);
  log("mapping: " + describeMapping(options.mapping) + "; universes " +
      std::to_string(universes.front()) + "-" + std::to_string(universes.back()));
  for (const std::string& note : reach.notes) log(note);
  noteSharedPorts(options, services.network, log);
  if (page) log("status page on " + page->url());

  FrameSender sender(services.port, settings->panelCount);
  sender.reopenOnFailure(
      settings->portName, log, [&options] { return lookAtSettings(options.configFile); },
      options.configFile);
  sender.refreshEvery(options.refreshSeconds);
  if (services.serviceManager != nullptr) services.serviceManager->ready("listening for " + *where);
  std::optional<PagePublisher> publisher;
  if (page) {
    LiveStatus fixed;
    fixed.version = kVersion;
    fixed.portName = settings->portName;
    fixed.panels = effectivePanelCount(settings->panelCount);
    fixed.listening = *where;
    fixed.mapping = describeMapping(options.mapping);
    fixed.universes = universes;
    publisher.emplace(board, std::move(fixed), services.clock.seconds());
  }
  receiveUntilStopped(options, services, receiver, sender, groups, reporter,
                      publisher ? &*publisher : nullptr);
  receiver.finish(services.clock.seconds(), log);
  reporter.finish();
  services.out << closingSummary(receiver, sender);
  services.out.flush();
  return 0;
}

}  // namespace ggx::live
