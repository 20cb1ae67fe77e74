#include "config/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ggx {
namespace {

Settings load(const std::string& text) {
  MemorySource file(text);
  return loadSettings(file);
}

TEST(Settings, ReadsSixLinesWithEitherLineEnd) {
  const Settings expected{"COM3:", 4, 50, 60, 100, 0};
  EXPECT_EQ(load("COM3:\r\n4\r\n50\r\n60\r\n100\r\n0\r\n"), expected);
  EXPECT_EQ(load("COM3:\n4\n50\n60\n100\n0\n"), expected);
  EXPECT_EQ(load("COM3:\n4\n50\n60\n100\n0\nextra\n7\n"), expected);
}

/// A long run of one character without a line end, made as it is read.
class RepeatedCharacter final : public TextSource {
 public:
  RepeatedCharacter(char c, std::size_t count, std::string after)
      : c_(c), left_(count), after_(std::move(after)) {}
  std::size_t read(char* into, std::size_t capacity) override {
    if (left_ == 0) return after_.read(into, capacity);
    const std::size_t count = std::min(capacity, left_);
    std::fill(into, into + count, c_);
    left_ -= count;
    return count;
  }

 private:
  char c_;
  std::size_t left_;
  MemorySource after_;
};

TEST(Settings, LinesKeepTheFirst4096CharactersAndTheNextLineFollows) {
  RepeatedCharacter file('7', 64u << 20, "\r\n4\n50\n50\n100\n0\n");
  const Settings settings = loadSettings(file);
  EXPECT_EQ(settings.portName, std::string(4096, '7'));
  EXPECT_EQ(settings, (Settings{settings.portName, 4, 50, 50, 100, 0}));

  EXPECT_EQ(load("COM1:\n" + std::string(4095, '1') + "\r\n2\n").fDelay, 2);
}

TEST(Settings, PortNameLosesTrailingBlanksOnly) {
  EXPECT_EQ(load("COM1:   \r\n").portName, "COM1:");
  EXPECT_EQ(load("  COM1:\n").portName, "  COM1:");
}

TEST(Settings, NumberLinesAreReadLeniently) {
  const Settings s = load("COM1:\n  2\n50 ms\n&H20\n50.5\n51.5\n");
  EXPECT_EQ(s.panelCount, 2);
  EXPECT_EQ(s.fDelay, 50);
  EXPECT_EQ(s.hDelay, 32);
  EXPECT_EQ(s.vDelay, 50);
  EXPECT_EQ(s.rDelay, 52);
}

TEST(Settings, ShortOrDamagedFilesGiveZerosAndAnEmptyPort) {
  EXPECT_EQ(load("COM1:"), (Settings{"COM1:", 0, 0, 0, 0, 0}));
  EXPECT_EQ(load(""), Settings{});
  EXPECT_EQ(load(std::string("\x01\xff\x00garbage\nzz\n", 14)).panelCount, 0);
}

TEST(Settings, EchoPutsABlankBeforeNonNegativeNumbers) {
  EXPECT_EQ(settingsEcho({"COM1:", 4, 50, 50, 100, 0}),
            "F_delay= 50 H_delay= 50\r\nV_delay= 100 R_delay= 0\r\nNumber of Panels= 4\r\n");
  EXPECT_EQ(settingsEcho({"", -1, -5, 0, 7, -30}),
            "F_delay=-5 H_delay= 0\r\nV_delay= 7 R_delay=-30\r\nNumber of Panels=-1\r\n");
}

TEST(Settings, FileTextRoundTrips) {
  const Settings s{"COM2:  ", 2, -5, 0, 100, 7};
  EXPECT_EQ(settingsFileText(s), "COM2:  \r\n2\r\n-5\r\n0\r\n100\r\n7\r\n");
  Settings read = load(settingsFileText(s));
  EXPECT_EQ(read.portName, "COM2:");
  EXPECT_EQ(read.rDelay, 7);
}

}  // namespace
}  // namespace ggx
