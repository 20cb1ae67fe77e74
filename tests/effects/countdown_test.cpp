#include "effects/countdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "effects_fixture.h"
#include "link/line_time.h"

namespace ggx {
namespace {

using testing::Bytes;
using testing::concat;
using testing::EffectsFixture;
using testing::FakeClock;
using testing::FakeLocalTime;
using testing::frameLoad;

constexpr double kTarget = 40172;

LocalDateTime at(int year, int month, int day, int hour, int minute, int second) {
  return {year, month, day, hour, minute, second};
}

TEST(DaySerial, CountsDaysFromThirtiethDecember1899) {
  EXPECT_EQ(daySerial(at(1899, 12, 30, 0, 0, 0)), 0.0);
  EXPECT_EQ(daySerial(at(1899, 12, 31, 12, 0, 0)), 1.5);
  EXPECT_EQ(daySerial(at(1900, 3, 1, 0, 0, 0)), 61.0);
  EXPECT_EQ(daySerial(at(2009, 12, 25, 0, 0, 0)), kTarget);
  EXPECT_EQ(daySerial(at(2010, 1, 1, 6, 0, 0)), 40179.25);
  EXPECT_DOUBLE_EQ(daySerial(at(2009, 12, 20, 10, 0, 1)), 40167 + 36001 / 86400.0);
}

/// A moment and what the countdown shows at it.
struct CountdownCase {
  LocalDateTime now;
  const char* dayText;
  const char* clockText;
  CountdownDigits digits;
};

/// The day and clock texts counting from `c.now` to `target`, and their digits.
void expectCountdown(const CountdownCase& c, double target) {
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", c.now.year, c.now.month,
                c.now.day, c.now.hour, c.now.minute, c.now.second);
  const double now = daySerial(c.now);
  const std::string dayText = countdownDayText(target, now);
  const std::string clockText = countdownClockText(target, now);
  EXPECT_EQ(dayText, c.dayText) << when;
  EXPECT_EQ(clockText, c.clockText) << when;
  EXPECT_EQ(countdownDigits(dayText, clockText), c.digits) << when;
}

TEST(CountdownTexts, DayAndClockTextsWithTheirDigits) {
  const CountdownCase cases[] = {
      {at(2009, 12, 20, 10, 0, 0), "4", "14:00:00", {0, 0, 4, 1, 4, 0, 0, 0, 0}},
      {at(2009, 12, 20, 0, 0, 0), "4", "00:00:00", {0, 0, 4, 0, 0, 0, 0, 0, 0}},
      {at(2009, 12, 20, 23, 59, 59), "4", "00:00:01", {0, 0, 4, 0, 0, 0, 0, 0, 1}},
      {at(2009, 12, 24, 0, 0, 1), "0", "23:59:59", {0, 0, 0, 2, 3, 5, 9, 5, 9}},
      {at(2009, 12, 25, 0, 0, 0), "000", "00:00:00", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {at(2009, 12, 25, 1, 30, 0), "000", "01:30:00", {0, 0, 0, 0, 1, 3, 0, 0, 0}},
      {at(2009, 12, 27, 6, 0, 0), "-3", "18:00:00", {0, 0, 3, 1, 8, 0, 0, 0, 0}},
      {at(2009, 8, 23, 12, 34, 56), "123", "11:25:04", {1, 2, 3, 1, 1, 2, 5, 0, 4}},
      {at(2009, 11, 9, 20, 0, 0), "45", "04:00:00", {0, 4, 5, 0, 4, 0, 0, 0, 0}},
      {at(2009, 12, 17, 1, 2, 3), "7", "22:57:57", {0, 0, 7, 2, 2, 5, 7, 5, 7}},
      {at(2009, 3, 1, 0, 0, 0), "298", "00:00:00", {2, 9, 8, 0, 0, 0, 0, 0, 0}},
      {at(2008, 9, 24, 18, 0, 0), "456", "06:00:00", {3, 5, 6, 0, 6, 0, 0, 0, 0}},
      {at(2010, 4, 26, 0, 0, 0), "-123", "00:00:00", {0, 2, 3, 0, 0, 0, 0, 0, 0}},
  };
  for (const CountdownCase& c : cases) expectCountdown(c, kTarget);
}

// Up to the end of 2009 everything counts to Christmas 2009; from 2010 on each
// year counts to its own Christmas by the same rules: days and the time to the
// next midnight before it, 000 and the time since midnight on it, negative
// days after it until the new year.
TEST(CountdownTexts, EachYearFrom2010CountsToItsOwnChristmas) {
  const CountdownCase cases[] = {
      {at(2008, 1, 1, 0, 0, 0), "723", "00:00:00", {3, 2, 3, 0, 0, 0, 0, 0, 0}},
      {at(2008, 12, 24, 12, 0, 0), "365", "12:00:00", {3, 6, 5, 1, 2, 0, 0, 0, 0}},
      {at(2008, 12, 25, 10, 0, 0), "364", "14:00:00", {3, 6, 4, 1, 4, 0, 0, 0, 0}},
      {at(2008, 12, 26, 0, 0, 1), "363", "23:59:59", {3, 6, 3, 2, 3, 5, 9, 5, 9}},
      {at(2009, 12, 24, 0, 0, 1), "0", "23:59:59", {0, 0, 0, 2, 3, 5, 9, 5, 9}},
      {at(2009, 12, 31, 23, 59, 59), "-7", "00:00:01", {0, 0, 7, 0, 0, 0, 0, 0, 1}},
      {at(2010, 1, 1, 0, 0, 1), "357", "23:59:59", {3, 5, 7, 2, 3, 5, 9, 5, 9}},
      {at(2010, 4, 26, 0, 0, 0), "242", "00:00:00", {2, 4, 2, 0, 0, 0, 0, 0, 0}},
      {at(2010, 12, 24, 23, 0, 0), "0", "01:00:00", {0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {at(2010, 12, 25, 6, 30, 0), "000", "06:30:00", {0, 0, 0, 0, 6, 3, 0, 0, 0}},
      {at(2010, 12, 26, 18, 0, 0), "-2", "06:00:00", {0, 0, 2, 0, 6, 0, 0, 0, 0}},
      {at(2010, 12, 31, 23, 59, 59), "-7", "00:00:01", {0, 0, 7, 0, 0, 0, 0, 0, 1}},
      {at(2011, 1, 1, 0, 0, 0), "357", "00:00:00", {3, 5, 7, 0, 0, 0, 0, 0, 0}},
      {at(2012, 2, 29, 12, 0, 0), "299", "12:00:00", {2, 9, 9, 1, 2, 0, 0, 0, 0}},
      {at(2026, 12, 17, 9, 38, 0), "7", "14:22:00", {0, 0, 7, 1, 4, 2, 2, 0, 0}},
      {at(2026, 12, 25, 23, 59, 59), "000", "23:59:59", {0, 0, 0, 2, 3, 5, 9, 5, 9}},
      {at(2026, 12, 26, 0, 0, 0), "-2", "00:00:00", {0, 0, 2, 0, 0, 0, 0, 0, 0}},
      {at(2030, 12, 24, 0, 0, 1), "0", "23:59:59", {0, 0, 0, 2, 3, 5, 9, 5, 9}},
      {at(2030, 12, 25, 0, 0, 0), "000", "00:00:00", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {at(2030, 12, 27, 6, 0, 0), "-3", "18:00:00", {0, 0, 3, 1, 8, 0, 0, 0, 0}},
  };
  for (const CountdownCase& c : cases) expectCountdown(c, countdownTargetFor(kTarget, c.now));
}

/// The 35 cells at row 9, `leftColumn` of a PixelMap, as a glyph.
DigitGlyph glyphAt(const PixelMap& map, int leftColumn) {
  DigitGlyph glyph{};
  for (int row = 0; row < kGlyphRows; ++row) {
    for (int column = 0; column < kGlyphColumns; ++column) {
      glyph[static_cast<std::size_t>(row * kGlyphColumns + column)] =
          map[static_cast<std::size_t>((9 + row) * kPanelColumns + leftColumn + column)];
    }
  }
  return glyph;
}

/// The digits shown in the PixelMaps, read back through the font.
CountdownDigits shownDigits(const CountdownTables& tables) {
  const int columns[] = {3, 9, 15, 30, 36, 3, 9, 27, 33};
  CountdownDigits shown{};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const PixelMap& map = i < 5 ? tables.christmasBanner : tables.countdownBanner;
    const DigitGlyph glyph = glyphAt(map, columns[i]);
    shown[i] = -1;
    for (std::size_t d = 0; d < 10; ++d) {
      if (tables.digitFont[d] == glyph) shown[i] = static_cast<int>(d);
    }
  }
  return shown;
}

/// Every update reads the local time once; this one lets `step` seconds pass
/// on the clock and on the calendar at each reading, so a timed run ends.
class TickingLocalTime final : public LocalTime {
 public:
  TickingLocalTime(FakeClock& clock, LocalDateTime start, double step)
      : clock_(clock), time_(start), step_(step) {}
  LocalDateTime now() override {
    clock_.advance(step_);
    ++readings;
    const LocalDateTime shown = time_;
    time_.second += 1;
    if (time_.second == 60) {
      time_.second = 0;
      time_.minute += 1;
    }
    return shown;
  }
  int readings = 0;

 private:
  FakeClock& clock_;
  LocalDateTime time_;
  double step_;
};

struct CountdownTest : ::testing::Test, EffectsFixture {
  CountdownTest() { loadBuiltInTables(frame, tables); }
  CountdownTables tables;
  FakeLocalTime localTime;
};

TEST_F(CountdownTest, OneUpdateOnTwentiethDecemberAtTen) {
  playback.previewOn = true;  // the countdown draws no preview
  playback.pacingMark = 123;
  const DisplayFrame before = frame;
  countdown(stage, tables, localTime, "");

  EXPECT_EQ(console.text, "days:4\r\ntime:14:00:00\r\n");
  EXPECT_EQ(shownDigits(tables), (CountdownDigits{0, 0, 4, 1, 4, 0, 0, 0, 0}));

  // Start: each banner to the other panel in one write; then the update in
  // pieces: marker and command byte, then the payload, for panel 2 and then panel 1.
  ASSERT_EQ(port.writes.size(), 5u);
  EXPECT_EQ(port.writes[0],
            concat({frameLoad(2, kCountdownBanner), frameLoad(1, kChristmasBanner)}));
  const Bytes panel2 = frameLoad(2, pack(tables.countdownBanner));
  const Bytes panel1 = frameLoad(1, pack(tables.christmasBanner));
  EXPECT_EQ(port.writes[1], (Bytes{0x7E, 0x95}));
  EXPECT_EQ(port.writes[2], Bytes(panel2.begin() + 2, panel2.end()));
  EXPECT_EQ(port.writes[3], (Bytes{0x7E, 0x8D}));
  EXPECT_EQ(port.writes[4], Bytes(panel1.begin() + 2, panel1.end()));

  // Everything but the digit places is the banner as loaded.
  PixelMap christmas{};
  unpackInto(kChristmasBanner, christmas);
  for (int row = 0; row < 9; ++row) {
    for (int column = 0; column < kPanelColumns; ++column) {
      const auto i = static_cast<std::size_t>(row * kPanelColumns + column);
      EXPECT_EQ(tables.christmasBanner[i], christmas[i]);
    }
  }
  EXPECT_EQ(frame, before);
  EXPECT_EQ(playback.pacingMark, 123);
  // The only wait is for the start message to leave the line.
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_NEAR(clock.sleeps[0],
              static_cast<double>(port.writes[0].size()) / LineTime::kBytesPerSecond, 1e-9);
}

// Updates must not pile up in the port's queue with stale times: each takes
// the local time only once the driver has drained and the line has carried
// everything written before it.
TEST_F(CountdownTest, EachUpdateTakesTheTimeOnceEverythingBeforeItHasLeft) {
  std::string events;
  std::vector<double> readAt;
  port.onWrite = [&] { events += "w"; };
  port.onDrain = [&] { events += "d"; };
  class RecordingLocalTime final : public LocalTime {
   public:
    RecordingLocalTime(FakeClock& clock, std::string& events, std::vector<double>& readAt)
        : clock_(clock), events_(events), readAt_(readAt) {}
    LocalDateTime now() override {
      events_ += "t";
      readAt_.push_back(clock_.seconds());
      clock_.advance(0.1);  // the rest of the update takes a while
      return at(2009, 12, 20, 10, 0, 0);
    }

   private:
    FakeClock& clock_;
    std::string& events_;
    std::vector<double>& readAt_;
  } recording(clock, events, readAt);

  const double start = clock.seconds();
  countdown(stage, tables, recording, "0.3");
  EXPECT_EQ(events, "wdtwwwwdtwwwwdtwwww");
  ASSERT_EQ(readAt.size(), 3u);
  const auto lineSeconds = [&](std::size_t from, std::size_t to) {
    std::size_t bytes = 0;
    for (std::size_t i = from; i < to; ++i) bytes += port.writes[i].size();
    return static_cast<double>(bytes) / LineTime::kBytesPerSecond;
  };
  // The start message leaves before the first reading; each update's bytes,
  // written 0.1 s after its reading, leave before the next one.
  EXPECT_NEAR(readAt[0], start + lineSeconds(0, 1), 1e-9);
  EXPECT_NEAR(readAt[1], readAt[0] + 0.1 + lineSeconds(1, 5), 1e-9);
  EXPECT_NEAR(readAt[2], readAt[1] + 0.1 + lineSeconds(5, 9), 1e-9);
}

TEST_F(CountdownTest, StartSendsWhatTheFrameHoldsNow) {
  frame.clear();
  frame.panel(1)[0] = 0x7D;   // sent last, escaped
  frame.panel(2)[95] = 0x7F;  // sent first, escaped
  countdown(stage, tables, localTime, "");
  Bytes expected{0x7E, 0x95};
  expected.insert(expected.end(), 95, 0x00);
  expected.insert(expected.end(), {0x7F, 0x2F, 0x7E, 0x8D, 0x7F, 0x31});
  expected.insert(expected.end(), 95, 0x00);
  EXPECT_EQ(port.writes.at(0), expected);
}

TEST_F(CountdownTest, PackedBytesAreEscaped) {
  // Row 0, columns 0 to 7 of christmasBanner become 0x7E (columns 1 to 6 lit).
  for (std::size_t i = 0; i < 8; ++i) tables.christmasBanner[i] = (i >= 1 && i <= 6) ? 1 : 0;
  countdown(stage, tables, localTime, "");
  const Bytes& payload = port.writes.at(4);
  ASSERT_GE(payload.size(), 2u);
  EXPECT_EQ(Bytes(payload.end() - 2, payload.end()), (Bytes{0x7F, 0x30}));
}

TEST_F(CountdownTest, EachCountdownReplacesTheDigitsWhole) {
  localTime.time = at(2009, 12, 16, 15, 51, 52);  // 8 days, 08:08:08
  countdown(stage, tables, localTime, "");
  EXPECT_EQ(shownDigits(tables), (CountdownDigits{0, 0, 8, 0, 8, 0, 8, 0, 8}));
  localTime.time = at(2009, 12, 23, 12, 48, 49);  // 1 day, 11:11:11
  countdown(stage, tables, localTime, "");
  EXPECT_EQ(shownDigits(tables), (CountdownDigits{0, 0, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(console.text, "days:8\r\ntime:08:08:08\r\ndays:1\r\ntime:11:11:11\r\n");
}

TEST_F(CountdownTest, CountsToThisYearsChristmas) {
  localTime.time = at(2026, 12, 17, 9, 38, 0);
  countdown(stage, tables, localTime, "");
  EXPECT_EQ(console.text, "days:7\r\ntime:14:22:00\r\n");
  EXPECT_EQ(shownDigits(tables), (CountdownDigits{0, 0, 7, 1, 4, 2, 2, 0, 0}));
}

TEST_F(CountdownTest, MidnightStopsAfterOneUpdate) {
  localTime.time = at(2009, 12, 20, 0, 0, 0);
  countdown(stage, tables, localTime, "10");
  EXPECT_EQ(console.text, "days:4\r\ntime:00:00:00\r\n");
  EXPECT_EQ(port.writes.size(), 5u);
}

TEST_F(CountdownTest, MissingOrNonPositiveRunTimeGivesOneUpdate) {
  for (const char* argument : {"", "0", "-5", "ABC"}) {
    console.text.clear();
    port.writes.clear();
    TickingLocalTime ticking(clock, at(2009, 12, 20, 10, 0, 0), 0.001);
    countdown(stage, tables, ticking, argument);
    EXPECT_EQ(ticking.readings, 1) << argument;
    EXPECT_EQ(port.writes.size(), 5u) << argument;
  }
}

TEST_F(CountdownTest, RunsUntilTheRunTimeHasPassed) {
  TickingLocalTime ticking(clock, at(2009, 12, 20, 10, 0, 0), 1.0);
  countdown(stage, tables, ticking, "10");
  // Each update takes a second and some 34 ms on the line: the tenth ends
  // past 10 s and is the last.
  EXPECT_EQ(ticking.readings, 10);
  EXPECT_EQ(port.writes.size(), 1u + 4u * 10u);
  EXPECT_NE(console.text.find("days:4\r\ntime:14:00:00\r\ndays:4\r\ntime:13:59:59\r\n"),
            std::string::npos);
  EXPECT_TRUE(console.text.ends_with("days:4\r\ntime:13:59:51\r\n"));
  EXPECT_EQ(shownDigits(tables), (CountdownDigits{0, 0, 4, 1, 3, 5, 9, 5, 1}));
}

TEST_F(CountdownTest, FractionalRunTimesCount) {
  TickingLocalTime ticking(clock, at(2009, 12, 20, 10, 0, 0), 0.25);
  countdown(stage, tables, ticking, "0.5");
  // Updates end at about 0.28 s and 0.57 s: the second is past 0.5 s.
  EXPECT_EQ(ticking.readings, 2);
}

}  // namespace
}  // namespace ggx
