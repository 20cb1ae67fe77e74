// The terminal's status line at the widths terminals come in: it must never
// wrap (each redraw would leave a stale copy), and what matters most stays.
#include "live/status_line.h"

#include <gtest/gtest.h>

namespace ggx::live {
namespace {

// Feeds statusLine() one set of counters at shrinking terminal widths and compares the exact text.
// busy() fills each optional part of the line, so a narrower width has to shorten or drop
// something; the port tests change only its port fields, to show what takes the freed room.
StatusFields busy() {
  StatusFields f;
  f.sources = 2;
  f.packetsPerSecond = 1234.5;
  f.framesPerSecond = 40;
  f.framesSent = 123456;
  f.framesDropped = 78;
  f.linePercent = 107;
  f.ignored = 9;
  f.synchronised = 1;
  f.lostInSystem = 3;
  f.portLost = "Input/output error";
  return f;
}

TEST(StatusLine, UnknownWidthGivesTheWholeLine) {
  EXPECT_EQ(statusLine(busy(), 0),
            "sources 2 | in 1234.5 pkt/s 40.0 fps | sent 123456 dropped 78 | line 107% | "
            "ignored 9 | synced 1 | lost in the system 3 | port lost: Input/output error");
  // Default fields: the synced, lost and port parts vanish, while ignored stays even at 0.
  StatusFields quiet;
  EXPECT_EQ(statusLine(quiet, 0),
            "sources 0 | in 0.0 pkt/s 0.0 fps | sent 0 dropped 0 | line 0% | ignored 0");
}

TEST(StatusLine, FitsEveryWidthKeepingWhatMattersMost) {
  const struct {
    std::size_t columns;
    std::string line;
  } cases[] = {
      {200,
       "sources 2 | in 1234.5 pkt/s 40.0 fps | sent 123456 dropped 78 | line 107% | "
       "ignored 9 | synced 1 | lost in the system 3 | port lost: Input/output error"},
      {120,
       "src 2 | 40.0 fps | sent 123456 dropped 78 | line 107% | ign 9 | sync 1 | lost 3 | "
       "port lost: Input/output error"},
      {80, "src 2 | 40.0 fps | sent 123456 drop 78 | line 107% | lost 3 | port lost"},
      {50, "sent 123456 drop 78 | line 107% | port lost"},
      {20, "port lost"},
      {10, "port lost"},
      {5, "port"},
  };
  for (const auto& c : cases) {
    const std::string line = statusLine(busy(), c.columns);
    EXPECT_EQ(line, c.line) << c.columns;
    // Strictly less, so one column stays free: "port lost" is 9 characters and still fits 10
    // columns, but at 5 only "port" is left.
    EXPECT_LT(line.size(), c.columns) << c.columns;
  }
}

TEST(StatusLine, AnOpenPortLeavesRoomForTheCounts) {
  StatusFields f = busy();
  f.portLost.clear();
  // The frame rate returns: 42 characters here, where "port lost" as well would make 54.
  EXPECT_EQ(statusLine(f, 50), "40.0 fps | sent 123456 drop 78 | line 107%");
  EXPECT_EQ(statusLine(f, 20), "sent 123456 drop 78");
}

TEST(StatusLine, AStalledPortIsKeptToTheLastLikeALostOne) {
  StatusFields f = busy();
  f.portLost.clear();
  f.portStalled = true;
  EXPECT_EQ(statusLine(f, 50), "sent 123456 drop 78 | line 107% | port stalled");
  // The counts alone would fit in 19 characters, yet the port's state wins.
  EXPECT_EQ(statusLine(f, 20), "port stalled");
}

}  // namespace
}  // namespace ggx::live
