// Universe lists in the log: ranges, and the news of multicast groups joined.
#include <gtest/gtest.h>

#include <vector>

#include "live/universe_list.h"

namespace ggx::live {
namespace {

TEST(UniverseRanges, RunsBecomeRanges) {
  const struct {
    std::vector<int> universes;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{7}, "7"},
      {{1, 2, 3}, "1-3"},
      {{1, 2, 4, 6, 7}, "1-2, 4, 6-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(universeRanges(c.universes), c.text);
}

TEST(MulticastJoinReport, NamesTheUniversesJoinedAndTheOnesNot) {
  const std::vector<int> joined{1, 2, 3};
  const std::vector<int> missed{4, 5};
  EXPECT_EQ(multicastJoinReport("eth0", joined, {}, ""),
            "E1.31 multicast on eth0: joined universes 1-3");
  EXPECT_EQ(multicastJoinReport("eth0", {}, missed, "No such device"),
            "E1.31 multicast on eth0: not joined (No such device)");
  EXPECT_EQ(multicastJoinReport("wlan0", joined, missed, "No buffer space available"),
            "E1.31 multicast on wlan0: joined universes 1-3; not universes 4-5 (No buffer space "
            "available)");
}

}  // namespace
}  // namespace ggx::live
