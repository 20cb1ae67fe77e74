#include "mapping/mapping_options.h"

#include <gtest/gtest.h>

namespace ggx {
namespace {

TEST(MappingOptions, ValuesSetTheirFields) {
  MatrixMapping mapping;
  const std::pair<const char*, const char*> given[] = {
      {"--start-channel", "513"}, {"--channels-per-pixel", "3"},
      {"--threshold", "1"},       {"--corner", "bottom-right"},
      {"--vertical", ""},         {"--serpentine", ""},
      {"--width", "48"},          {"--height", "16"},
  };
  for (const auto& [name, value] : given) {
    ASSERT_NE(findMappingOption(name), nullptr) << name;
    EXPECT_EQ(applyMappingOption(mapping, name, value), "") << name;
  }
  MatrixMapping expected;
  expected.startChannel = 513;
  expected.channelsPerPixel = 3;
  expected.threshold = 1;
  expected.corner = StartCorner::BottomRight;
  expected.vertical = true;
  expected.serpentine = true;
  expected.width = 48;
  expected.height = 16;
  EXPECT_EQ(mapping, expected);
  EXPECT_EQ(applyMappingOption(mapping, "--horizontal", ""), "");
  EXPECT_FALSE(mapping.vertical);
  EXPECT_EQ(describeMapping(mapping),
            "channels 513-2816, 48x16, 3 per pixel, bottom-right, horizontal, serpentine, "
            "threshold 1");
}

TEST(MappingOptions, BadValuesAreRefusedAndLeaveTheMapping) {
  const std::pair<const char*, const char*> cases[] = {
      {"--start-channel", "0"},
      {"--start-channel", "1e3"},
      {"--start-channel", ""},
      {"--start-channel", "99999999999"},
      {"--channels-per-pixel", "2"},
      {"--threshold", "0"},
      {"--threshold", "256"},
      {"--threshold", "-5"},
      {"--corner", "middle"},
      {"--width", "97"},
      {"--height", "0"},
      {"--height", "12x"},
  };
  for (const auto& [name, value] : cases) {
    MatrixMapping mapping;
    const std::string error = applyMappingOption(mapping, name, value);
    EXPECT_EQ(error.rfind("bad ", 0), 0u) << name << " " << value << ": " << error;
    EXPECT_EQ(mapping, MatrixMapping{}) << name << " " << value;
  }
  MatrixMapping mapping;
  EXPECT_EQ(applyMappingOption(mapping, "--threshold", "300"), "bad threshold 300 (1 to 255)");
  EXPECT_EQ(findMappingOption("--frames"), nullptr);
}

TEST(MappingOptions, HelpNamesEveryOption) {
  const std::string help = mappingOptionsHelp(2);
  for (const MappingOption& option : mappingOptions()) {
    EXPECT_NE(help.find("  " + std::string(option.name)), std::string::npos) << option.name;
  }
  EXPECT_NE(help.find("  --corner CORNER\n"), std::string::npos);
}

}  // namespace
}  // namespace ggx
