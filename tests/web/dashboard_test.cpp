// The Grafana dashboard shipped in docs/monitoring asks only for metrics that
// /metrics gives: a renamed metric would leave a panel silently empty.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "web/metrics_text.h"

namespace ggx::web {
namespace {

std::set<std::string> metricNamesIn(const std::string& expression) {
  static const std::regex name("ggx_live_[a-z_]+");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(expression.begin(), expression.end(), name);
       it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

// The names that have samples in the exposition (not only HELP and TYPE lines).
std::set<std::string> exposedNames(const std::string& exposition) {
  std::set<std::string> names;
  std::istringstream lines(exposition);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    names.insert(line.substr(0, line.find_first_of("{ ")));
  }
  return names;
}

TEST(Dashboard, EveryMetricItShowsIsOneThatMetricsGives) {
  std::ifstream file(std::string(GGX_DOCS_DIR) + "/monitoring/ggx-live-dashboard.json");
  ASSERT_TRUE(file) << "the dashboard is missing";
  const auto dashboard =
      nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), {}), nullptr, false);
  ASSERT_FALSE(dashboard.is_discarded()) << "the dashboard is not JSON";

  live::LiveStatus status;
  status.sources.push_back({live::Protocol::E131, "desk", "10.0.0.5", 100, {1}, false, 0.5});
  const std::set<std::string> exposed = exposedNames(metricsText(status));
  std::set<std::string> shown;
  for (const auto& panel : dashboard.at("panels")) {
    ASSERT_TRUE(panel.contains("targets")) << panel.value("title", "?");
    for (const auto& target : panel.at("targets")) {
      const auto names = metricNamesIn(target.at("expr").get<std::string>());
      EXPECT_FALSE(names.empty()) << panel.value("title", "?") << " shows no ggx-live metric";
      shown.insert(names.begin(), names.end());
    }
  }
  for (const auto& variable : dashboard.at("templating").at("list")) {
    if (variable.contains("definition")) {
      const auto names = metricNamesIn(variable.at("definition").get<std::string>());
      shown.insert(names.begin(), names.end());
    }
  }
  for (const std::string& name : shown) {
    EXPECT_TRUE(exposed.count(name)) << name << " is on the dashboard but not in /metrics";
  }
  // What the guide promises the dashboard shows.
  for (const char* wanted : {"ggx_live_frames_sent_total", "ggx_live_frames_dropped_total",
                             "ggx_live_packets_dropped_total", "ggx_live_line_load_ratio",
                             "ggx_live_lag_seconds", "ggx_live_port_up"}) {
    EXPECT_TRUE(shown.count(wanted)) << wanted << " is not on the dashboard";
  }
}

}  // namespace
}  // namespace ggx::web
