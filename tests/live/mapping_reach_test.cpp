// Mappings the protocols listened for cannot carry: refused when none can,
// noted for each one that cannot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/live_options.h"
#include "live/mapping_reach.h"

namespace ggx::live {
namespace {

MappingReach reachOf(std::vector<std::string> args) {
  LiveOptions options;
  EXPECT_EQ(parseLiveOptions(args, options), "");
  return mappingReach(options);
}

TEST(MappingReach, RefusedWhenNothingListenedForCanCarryIt) {
  const struct {
    std::vector<std::string> args;
    const char* refusal;
  } cases[] = {
      {{"--protocols", "e131", "--universe", "0"},
       "nothing listened for can carry this mapping: E1.31 cannot carry universes 0-5 (its "
       "universes are 1 to 63999)"},
      {{"--protocols", "e131", "--universe", "63995"},
       "nothing listened for can carry this mapping: E1.31 cannot carry universes 63995-64000 "
       "(its universes are 1 to 63999)"},
      {{"--protocols", "artnet", "--universe", "32767"},
       "nothing listened for can carry this mapping: Art-Net cannot carry port addresses "
       "32767-32772 (they end at 32767)"},
      // The start channel alone puts the model past both protocols' last universe.
      {{"--protocols", "e131,artnet", "--start-channel", "1000000000", "--universe-size", "1"},
       "nothing listened for can carry this mapping: E1.31 cannot carry universes "
       "1000000000-1000003071 (its universes are 1 to 63999); Art-Net cannot carry port "
       "addresses 1000000000-1000003071 (they end at 32767)"},
      {{"--protocols", "e131", "--universe", "63999", "--width", "1", "--height", "1"}, ""},
      {{"--protocols", "artnet", "--universe", "0"}, ""},
      {{"--protocols", "ddp", "--start-channel", "1000000000"}, ""},
  };
  for (const auto& c : cases) {
    const MappingReach reach = reachOf(c.args);
    EXPECT_EQ(reach.refusal, c.refusal) << c.args.back();
    EXPECT_TRUE(reach.notes.empty()) << c.args.back();
  }
}

TEST(MappingReach, AProtocolThatCannotCarryItIsNotedWhenAnotherCan) {
  const MappingReach reach = reachOf({"--universe", "0"});
  EXPECT_EQ(reach.refusal, "");
  EXPECT_EQ(reach.notes, (std::vector<std::string>{
                             "E1.31 cannot carry universes 0-5 (its universes are 1 to 63999)"}));
}

}  // namespace
}  // namespace ggx::live
