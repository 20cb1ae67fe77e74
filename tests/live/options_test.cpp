// ggx-live's command line: values in both spellings, the mapping options from
// the shared table, and a clear error for every bad option or value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/live_options.h"

namespace ggx::live {
namespace {

std::string parse(std::vector<std::string> args, LiveOptions& options) {
  return parseLiveOptions(args, options);
}

TEST(LiveOptions, TakesEveryOptionInEitherSpelling) {
  LiveOptions options;
  EXPECT_EQ(parse({"--config", "x.dat", "--listen=127.0.0.1", "--listen", "10.0.0.2", "--protocols",
                   "e131,ddp", "--universe=0", "--universe-size", "500", "--blank-after", "2.5",
                   "--refresh=0.5",
                   "--ddp-port", "4049", "--channels-per-pixel", "3", "--corner=bottom-right",
                   "--serpentine", "--vertical"},
                  options),
            "");
  EXPECT_EQ(options.configFile, "x.dat");
  EXPECT_EQ(options.listen, (std::vector<std::string>{"127.0.0.1", "10.0.0.2"}));
  EXPECT_TRUE(options.e131);
  EXPECT_FALSE(options.artNet);
  EXPECT_TRUE(options.ddp);
  EXPECT_EQ(options.layout.firstUniverse, 0);
  EXPECT_EQ(options.layout.universeSize, 500);
  EXPECT_DOUBLE_EQ(options.blankAfter, 2.5);
  EXPECT_DOUBLE_EQ(options.refreshSeconds, 0.5);
  EXPECT_EQ(options.ddpPort, 4049);
  EXPECT_EQ(options.mapping.channelsPerPixel, 3);
  EXPECT_EQ(options.mapping.corner, StartCorner::BottomRight);
  EXPECT_TRUE(options.mapping.serpentine);
  EXPECT_TRUE(options.mapping.vertical);
}

TEST(LiveOptions, DefaultsListenEverywhereForAllThreeProtocols) {
  LiveOptions options;
  EXPECT_EQ(parse({}, options), "");
  EXPECT_TRUE(options.listen.empty());
  EXPECT_TRUE(options.e131 && options.artNet && options.ddp);
  EXPECT_EQ(options.e131Port, 5568);
  EXPECT_EQ(options.artNetPort, 6454);
  EXPECT_EQ(options.ddpPort, 4048);
  EXPECT_EQ(options.configFile, "pixbox.dat");
  EXPECT_DOUBLE_EQ(options.blankAfter, 0.0);
  EXPECT_DOUBLE_EQ(options.refreshSeconds, 1.0);
  EXPECT_EQ(options.httpPort, 0) << "no status page unless asked for";
}

TEST(LiveOptions, TheStatusPageListensOnThisMachineUnlessAnAddressIsNamed) {
  LiveOptions local;
  EXPECT_EQ(parse({"--http", "8080"}, local), "");
  EXPECT_EQ(local.httpAddress, "127.0.0.1");
  EXPECT_EQ(local.httpPort, 8080);
  LiveOptions open;
  EXPECT_EQ(parse({"--http=0.0.0.0:80"}, open), "");
  EXPECT_EQ(open.httpAddress, "0.0.0.0");
  EXPECT_EQ(open.httpPort, 80);
}

TEST(LiveOptions, EveryBadOptionOrValueIsNamed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--bogus"}, "unknown option --bogus (ggx-live --help lists the options)"},
      {{"--config"}, "--config needs a value"},
      {{"--config", "--help"}, "--config needs a value"},
      {{"pixbox.dat"}, "unexpected argument pixbox.dat"},
      {{"--protocols", "e131,dmx"}, "unknown protocol dmx (e131, artnet, ddp)"},
      {{"--protocols", ""}, "no protocol to listen for"},
      {{"--universe", "64000"}, "bad universe 64000 (0 to 63999)"},
      // The range is the protocols' in use, whichever option comes first.
      {{"--universe", "64000", "--protocols", "e131"}, "bad universe 64000 (1 to 63999)"},
      {{"--protocols", "artnet", "--universe=x"}, "bad universe x (0 to 32767)"},
      {{"--protocols", "ddp,e131", "--universe=-1"}, "bad universe -1 (0 to 63999)"},
      {{"--universe-size", "513"}, "bad universe size 513 (1 to 512)"},
      {{"--blank-after", "-1"},
       "bad --blank-after -1 (seconds from 0 to 1000000 in plain digits, 0 to hold the picture)"},
      {{"--blank-after", "1000000.5"},
       "bad --blank-after 1000000.5 (seconds from 0 to 1000000 in plain digits, 0 to hold the "
       "picture)"},
      // Refused before any port is opened: an address nobody has.
      {{"--listen", ""}, "bad --listen address \"\" (an IPv4 address such as 192.168.1.20)"},
      {{"--listen", "999.1.1.1"},
       "bad --listen address \"999.1.1.1\" (an IPv4 address such as 192.168.1.20)"},
      {{"--listen", "10.0.0.01"},
       "bad --listen address \"10.0.0.01\" (an IPv4 address such as 192.168.1.20)"},
      {{"--vertical="}, "--vertical takes no value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--refresh", "soon"},
       "bad --refresh soon (seconds from 0 to 1000000 in plain digits, 0 to send only changes)"},
      {{"--e131-port", "0"}, "bad port 0 (1 to 65535)"},
      {{"--threshold=300"}, "bad threshold 300 (1 to 255)"},
      {{"--http", "0"}, "bad port 0 (1 to 65535)"},
      {{"--http", "localhost:8080"},
       "bad --http address localhost (an IPv4 address such as 0.0.0.0)"},
      {{"--http", "10.0.0.256:8080"},
       "bad --http address 10.0.0.256 (an IPv4 address such as 0.0.0.0)"},
      {{"--http", "1.2.3:8080"}, "bad --http address 1.2.3 (an IPv4 address such as 0.0.0.0)"},
      {{"--http", "1.2.3.4:"}, "bad port  (1 to 65535)"},
  };
  for (const auto& [args, error] : cases) {
    LiveOptions options;
    EXPECT_EQ(parse(args, options), error) << args.front();
  }
}

TEST(LiveOptions, HelpListsTheMappingOptionsToo) {
  const std::string help = liveHelpText();
  EXPECT_EQ(help.rfind("usage: ggx-live", 0), 0u);
  for (const char* option : {"--listen", "--protocols", "--universe-size", "--blank-after",
                             "--refresh", "--start-channel", "--corner", "--serpentine"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace ggx::live
