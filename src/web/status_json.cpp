#include "web/status_json.h"

#include <nlohmann/json.hpp>

namespace ggx::web {

namespace {

using nlohmann::json;

json sourceJson(const live::SourceStatus& source) {
  json entry = {
      {"protocol", live::protocolName(source.protocol)},
      {"name", source.name},
      {"address", source.address},
      {"universes", source.universes},
      {"synchronised", source.synchronised},
      {"seconds_since_seen", source.secondsSinceSeen},
  };
  entry["priority"] = source.priority >= 0 ? json(source.priority) : json(nullptr);
  return entry;
}

json holderJson(const live::UniverseHolder& holder) {
  return {{"universe", holder.universe},
          {"protocol", live::protocolName(holder.protocol)},
          {"name", holder.name},
          {"address", holder.address}};
}

}  // namespace

std::string statusJson(const live::LiveStatus& status) {
  json sources = json::array();
  for (const auto& source : status.sources) sources.push_back(sourceJson(source));
  json holders = json::array();
  for (const auto& holder : status.holders) holders.push_back(holderJson(holder));
  json packetsIn = json::object();
  for (std::size_t i = 0; i < live::kProtocolCount; ++i) {
    packetsIn[live::protocolName(static_cast<live::Protocol>(i))] = status.packetsIn[i];
  }
  json dropped = json::object();
  for (std::size_t i = 0; i < live::kDropReasonCount; ++i) {
    const auto reason = static_cast<live::DropReason>(i);
    dropped[std::string(live::dropReasonKey(reason))] = status.drops.of(reason);
  }
  const json document = {
      {"version", status.version},
      {"uptime_seconds", status.uptimeSeconds},
      {"port",
       {{"name", status.portName},
        {"state", live::portStateName(status.portState)},
        {"reason", status.portReason},
        {"retrying", status.portState == live::PortState::Lost},
        {"stalled_seconds", status.stalledSeconds}}},
      {"panels", status.panels},
      {"listening", status.listening},
      {"mapping", status.mapping},
      {"universes", status.universes},
      {"sources", sources},
      {"universe_holders", holders},
      {"rates",
       {{"packets_per_second", status.packetsPerSecond},
        {"frames_per_second", status.framesPerSecond},
        {"line_load", status.lineLoad},
        {"lag_seconds", status.lagSeconds}}},
      {"packets",
       {{"received", packetsIn},
        {"used", status.packetsUsed},
        {"dropped", dropped},
        {"stream_terminated", status.terminatedPackets},
        {"lost_in_system", status.lostInSystem}}},
      {"frames",
       {{"received", status.framesIn},
        {"sent", status.framesSent},
        {"dropped", status.framesDropped},
        {"refreshed", status.framesRefreshed}}},
      {"line_bytes", status.lineBytes},
  };
  return document.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace ggx::web
