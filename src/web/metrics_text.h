// ggx-live's counters and gauges in the Prometheus text exposition format
// (version 0.0.4), for /metrics. Labels hold only names of our own (protocols,
// drop reasons, the version), never a text that came from the network.
#pragma once

#include <string>

#include "live/live_status.h"

namespace ggx::web {

/// The Content-Type of the exposition.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string metricsText(const live::LiveStatus& status);

}  // namespace ggx::web
