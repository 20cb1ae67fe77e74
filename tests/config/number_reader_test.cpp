#include "config/number_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace ggx {
namespace {

TEST(NumberReader, ReadsTheNumberATextBeginsWith) {
  const std::pair<const char*, double> cases[] = {
      {"50", 50},  {"  50 ms", 50}, {"\t7", 7},    {"-12", -12}, {"+3", 3},     {"2.5", 2.5},
      {".5", 0.5}, {"5.", 5},       {"1E3", 1000}, {"1d2", 100}, {"1D-1", 0.1}, {"2e", 2},
      {"3e+x", 3}, {"&H1F", 31},    {"&hff", 255}, {"&O17", 15}, {"&B101", 5},  {"&b2", 0},
      {"&HZZ", 0}, {"&X12", 0},     {"", 0},       {"   ", 0},   {"ms", 0},     {"-", 0},
      {".", 0},    {"e5", 0},       {"12abc", 12}, {"1 2", 1},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(readNumber(text), value) << text;
}

TEST(NumberReader, RoundsHalvesToEvenIntoThirtyTwoBits) {
  const std::pair<double, std::int32_t> cases[] = {
      {2.5, 2},
      {3.5, 4},
      {50.5, 50},
      {51.5, 52},
      {-2.5, -2},
      {0.4, 0},
      {0.6, 1},
      {-0.6, -1},
      {1e12, std::numeric_limits<std::int32_t>::max()},
      {-1e12, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(roundHalfEven(value), rounded) << value;
  EXPECT_EQ(readInteger("1e400"), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace ggx
