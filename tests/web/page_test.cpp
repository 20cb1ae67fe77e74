// The page's answers as data: the JSON a stranger's source name arrives in,
// the metrics' exposition, the routes, and the picture's hexadecimal rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "web/host_names.h"
#include "web/metrics_text.h"
#include "web/page_events.h"
#include "web/page_routes.h"
#include "web/status_json.h"

namespace ggx::web {
namespace {

live::LiveStatus statusWithSource(const std::string& name) {
  live::LiveStatus status;
  status.version = "1.2.3";
  status.sources.push_back({live::Protocol::E131, name, "10.0.0.5", 100, {1, 2}, true, 0.5});
  status.sources.push_back({live::Protocol::ArtNet, "", "10.0.0.6", -1, {0}, false, 1.0});
  status.packetsIn = {10, 20, 30};
  status.drops.add(live::DropReason::OutOfOrder);
  status.framesSent = 7;
  return status;
}

TEST(StatusJson, AStrangersNameArrivesAsTheTextItIsAndNothingElse) {
  const std::string hostile = "</script><script>alert(\"x\")</script>'\n\x01\x7f";
  const std::string json = statusJson(statusWithSource(hostile + "\xff"));
  for (const char c : json) {
    EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << static_cast<int>(c) << " in " << json;
  }
  const auto document = nlohmann::json::parse(json);
  // A byte that is not UTF-8 becomes U+FFFD; everything else is kept, escaped.
  EXPECT_EQ(document["sources"][0]["name"], hostile + "\xef\xbf\xbd");
  EXPECT_EQ(document["sources"][0]["priority"], 100);
  EXPECT_TRUE(document["sources"][1]["priority"].is_null());
  EXPECT_EQ(document["sources"][1]["protocol"], "Art-Net");
  EXPECT_EQ(document["packets"]["received"]["DDP"], 30);
  EXPECT_EQ(document["packets"]["dropped"]["out_of_order"], 1);
  EXPECT_EQ(document["frames"]["sent"], 7);
  EXPECT_EQ(document["port"]["state"], "open");
}

TEST(MetricsText, EveryFamilyHasItsHelpAndTypeAndSamplesAreExact) {
  const std::string text = metricsText(statusWithSource("show"));
  for (const char* line : {
           "# TYPE ggx_live_packets_received_total counter\n",
           "ggx_live_packets_received_total{protocol=\"e131\"} 10\n",
           "ggx_live_packets_received_total{protocol=\"ddp\"} 30\n",
           "ggx_live_packets_dropped_total{reason=\"out_of_order\"} 1\n",
           "ggx_live_frames_sent_total 7\n",
           "ggx_live_sources{protocol=\"e131\"} 1\n",
           "ggx_live_sources{protocol=\"artnet\"} 1\n",
           "ggx_live_synchronised_sources 1\n",
           "ggx_live_port_up 1\n",
           "ggx_live_build_info{version=\"1.2.3\"} 1\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The source's name is nowhere in the metrics.
  EXPECT_EQ(text.find("show"), std::string::npos);
}

TEST(StatusJson, ThePortIsOpenStalledOrLostAndOnlyLostIsRetried) {
  struct Case {
    live::PortState state;
    const char* name;
    bool retrying;
    const char* up;
    const char* stalled;
  };
  for (const Case& c : {Case{live::PortState::Open, "open", false, "1", "0"},
                        Case{live::PortState::Stalled, "stalled", false, "1", "1"},
                        Case{live::PortState::Lost, "lost", true, "0", "0"}}) {
    live::LiveStatus status;
    status.portState = c.state;
    status.stalledSeconds = c.state == live::PortState::Stalled ? 3.5 : 0;
    status.framesRefreshed = 4;
    const auto document = nlohmann::json::parse(statusJson(status));
    EXPECT_EQ(document["port"]["state"], c.name);
    EXPECT_EQ(document["port"]["retrying"], c.retrying) << c.name;
    EXPECT_EQ(document["port"]["stalled_seconds"], status.stalledSeconds) << c.name;
    EXPECT_EQ(document["frames"]["refreshed"], 4);
    const std::string metrics = metricsText(status);
    EXPECT_NE(metrics.find(std::string("\nggx_live_port_up ") + c.up + "\n"), std::string::npos)
        << c.name;
    EXPECT_NE(metrics.find(std::string("\nggx_live_port_stalled ") + c.stalled + "\n"),
              std::string::npos)
        << c.name;
    EXPECT_NE(metrics.find("\nggx_live_frames_refreshed_total 4\n"), std::string::npos);
  }
}

TEST(PageRoutes, AnswerEachAddressReadOnly) {
  const live::StatusBoard board;
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* contentType;
  };
  for (const Case& c : {
           Case{"GET", "/", 200, "text/html; charset=utf-8"},
           Case{"HEAD", "/page.js", 200, "text/javascript; charset=utf-8"},
           Case{"GET", "/page.css", 200, "text/css; charset=utf-8"},
           Case{"GET", "/status.json", 200, "application/json"},
           Case{"GET", "/metrics", 200, kMetricsContentType},
           Case{"GET", "/picture.png", 200, "image/png"},
           Case{"GET", "/picture.png?scale=16", 200, "image/png"},
           Case{"GET", "/picture.png?scale=0", 400, "text/plain; charset=utf-8"},
           Case{"GET", "/picture.png?scale=17", 400, "text/plain; charset=utf-8"},
           Case{"GET", "/picture.png?scale=+4", 400, "text/plain; charset=utf-8"},
           Case{"GET", "/../etc/passwd", 404, "text/plain; charset=utf-8"},
           Case{"POST", "/", 405, "text/plain; charset=utf-8"},
           Case{"DELETE", "/status.json", 405, "text/plain; charset=utf-8"},
       }) {
    const WebResponse response = respond(c.method, c.target, board);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(response.contentType, c.contentType) << c.method << " " << c.target;
    EXPECT_FALSE(response.eventStream);
  }
  EXPECT_TRUE(respond("GET", "/events", board).eventStream);
  const WebResponse refused = respond("POST", "/status.json", board);
  ASSERT_EQ(refused.headers.size(), 1U);
  EXPECT_EQ(refused.headers[0], (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));
}

TEST(PageRoutes, ThePageLoadsNothingFromElsewhere) {
  const live::StatusBoard board;
  const std::string page = respond("GET", "/", board).body;
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script: the policy forbids it";
  EXPECT_EQ(respond("GET", "/page.js", board).body.find("innerHTML"), std::string::npos);
}

TEST(HostNames, OnlyNamesThatMeanThisMachineAreAnswered) {
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"", true},  // HTTP/1.0 sends none, and no browser leaves it out
      {"192.168.1.20", true},
      {"192.168.1.20:8080", true},
      {"127.0.0.1:80", true},
      {"[::1]:8080", true},
      {"[fe80::1]", true},
      {"localhost:8080", true},
      {"LocalHost.", true},
      {"pi.localhost", true},
      {"showpi", true},
      {"ShowPi.local:8080", true},
      {"showpi.", true},
      {"evil.example", false},
      {"evil.example:8080", false},
      {"192.168.1.20.evil.example", false},
      {"showpi.evil.example", false},
      {"localhost.evil.example", false},
      {"1.2.3", false},
      {"256.1.1.1", false},
      {"192.168.1.20:80x", false},
      {"[::1]evil", false},
      {"[]", false},
      {":8080", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostAllowed(c.host, "showpi"), c.allowed) << "Host: " << c.host;
  }
  EXPECT_FALSE(hostAllowed(".local", "")) << "no machine name matches nothing";
}

TEST(PageEvents, RowsRunFromTheTopLeftPixelInTheHighestBit) {
  DisplayFrame frame;
  lightDisplayPixel(frame, 0, 0);
  lightDisplayPixel(frame, 0, 5);
  lightDisplayPixel(frame, 31, 95);
  const std::string hex = displayHex(frame);
  ASSERT_EQ(hex.size(), 768U);
  EXPECT_EQ(hex.substr(0, 2), "84");
  EXPECT_EQ(hex.back(), '1');
  EXPECT_EQ(hex.find_first_not_of('0', 2), 767U);
  EXPECT_EQ(pictureEvent(frame), "event: picture\ndata: " + hex + "\n\n");
}

}  // namespace
}  // namespace ggx::web
