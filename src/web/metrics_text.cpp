#include "web/metrics_text.h"

#include <cstdio>

namespace ggx::web {

namespace {

// Writes one metric family: its HELP and TYPE lines, then its samples.
class Exposition {
 public:
  void family(const char* name, const char* type, const char* help) {
    name_ = name;
    text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void sample(double value, const std::string& labels = {}) {
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", value);
    text_ += name_ + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
  }
  void sample(unsigned long long value, const std::string& labels = {}) {
    text_ += name_ + (labels.empty() ? "" : "{" + labels + "}") + " " + std::to_string(value) +
             "\n";
  }
  std::string take() { return std::move(text_); }

 private:
  std::string name_;
  std::string text_;
};

// A label's value, escaped as the format asks (backslash, quote, line feed).
std::string label(const char* name, std::string_view value) {
  std::string text = std::string(name) + "=\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') text += '\\';
    text += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return text + "\"";
}

// "E1.31" -> "e131": the protocols as label values.
std::string protocolLabel(live::Protocol protocol) {
  switch (protocol) {
    case live::Protocol::E131:
      return label("protocol", "e131");
    case live::Protocol::ArtNet:
      return label("protocol", "artnet");
    case live::Protocol::Ddp:
      return label("protocol", "ddp");
  }
  return {};
}

}  // namespace

std::string metricsText(const live::LiveStatus& status) {
  Exposition out;
  out.family("ggx_live_build_info", "gauge", "The version of ggx-live running.");
  out.sample(1ULL, label("version", status.version));
  out.family("ggx_live_uptime_seconds", "gauge", "Seconds since ggx-live started.");
  out.sample(status.uptimeSeconds);

  out.family("ggx_live_packets_received_total", "counter",
             "Datagrams that arrived on each protocol's port, used or not.");
  for (std::size_t i = 0; i < live::kProtocolCount; ++i) {
    out.sample(status.packetsIn[i], protocolLabel(static_cast<live::Protocol>(i)));
  }
  out.family("ggx_live_packets_used_total", "counter", "Datagrams whose data reached the panels.");
  out.sample(status.packetsUsed);
  out.family("ggx_live_packets_dropped_total", "counter", "Datagrams left unused, by reason.");
  for (std::size_t i = 0; i < live::kDropReasonCount; ++i) {
    const auto reason = static_cast<live::DropReason>(i);
    out.sample(status.drops.of(reason), label("reason", live::dropReasonKey(reason)));
  }
  out.family("ggx_live_stream_terminated_packets_total", "counter",
             "E1.31 packets that ended a stream.");
  out.sample(status.terminatedPackets);
  out.family("ggx_live_packets_lost_in_system_total", "counter",
             "Datagrams the system dropped before ggx-live could read them.");
  out.sample(status.lostInSystem);

  out.family("ggx_live_frames_received_total", "counter", "Complete pictures received.");
  out.sample(status.framesIn);
  out.family("ggx_live_frames_sent_total", "counter", "Pictures written whole to the port.");
  out.sample(status.framesSent);
  out.family("ggx_live_frames_dropped_total", "counter",
             "Pictures replaced by a newer one before the line was free.");
  out.sample(status.framesDropped);
  out.family("ggx_live_frames_refreshed_total", "counter",
             "Pictures sent again whole because the line was idle.");
  out.sample(status.framesRefreshed);
  out.family("ggx_live_line_bytes_total", "counter", "Bytes written to the serial line.");
  out.sample(status.lineBytes);
  out.family("ggx_live_line_load_ratio", "gauge",
             "Share of the serial line's speed used lately, 0 to 1.");
  out.sample(status.lineLoad);
  out.family("ggx_live_lag_seconds", "gauge",
             "Time the serial line needs for what waits to be sent.");
  out.sample(status.lagSeconds);

  out.family("ggx_live_sources", "gauge", "Senders heard lately, by protocol.");
  std::array<unsigned long long, live::kProtocolCount> sources{};
  unsigned long long synchronised = 0;
  for (const auto& source : status.sources) {
    ++sources[static_cast<std::size_t>(source.protocol)];
    if (source.synchronised) ++synchronised;
  }
  for (std::size_t i = 0; i < live::kProtocolCount; ++i) {
    out.sample(sources[i], protocolLabel(static_cast<live::Protocol>(i)));
  }
  out.family("ggx_live_universes_held", "gauge",
             "Mapped universes whose picture comes from each protocol now.");
  std::array<unsigned long long, live::kProtocolCount> held{};
  for (const auto& holder : status.holders) ++held[static_cast<std::size_t>(holder.protocol)];
  for (std::size_t i = 0; i < live::kProtocolCount; ++i) {
    out.sample(held[i], protocolLabel(static_cast<live::Protocol>(i)));
  }
  out.family("ggx_live_synchronised_sources", "gauge",
             "Senders whose frames wait for their sync packets.");
  out.sample(synchronised);
  out.family("ggx_live_port_up", "gauge",
             "1 while the serial port is open (stalled or not), 0 while it is lost.");
  out.sample(status.portState != live::PortState::Lost ? 1ULL : 0ULL);
  out.family("ggx_live_port_stalled", "gauge",
             "1 while the open port has taken nothing for a while although bytes wait.");
  out.sample(status.portState == live::PortState::Stalled ? 1ULL : 0ULL);
  return out.take();
}

}  // namespace ggx::web
