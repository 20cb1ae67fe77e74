#include "effects/countdown.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "config/number_reader.h"
#include "link/line_time.h"
#include "link/panel_port.h"
#include "link/protocol.h"

namespace ggx {
namespace {

constexpr int kDigitTopRow = 9;

/// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

/// Two decimal digits with a leading zero.
std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

int digitValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

/// The left column of each digit of CountdownDigits, and whether it goes into
/// `christmasBanner` (panel 1) rather than `countdownBanner` (panel 2).
struct DigitPlace {
  bool christmas;
  int leftColumn;
};
constexpr std::array<DigitPlace, 9> kDigitPlaces = {{
    {true, 3},
    {true, 9},
    {true, 15},
    {true, 30},
    {true, 36},
    {false, 3},
    {false, 9},
    {false, 27},
    {false, 33},
}};

void drawGlyph(PixelMap& map, const DigitGlyph& glyph, int leftColumn) {
  for (int row = 0; row < kGlyphRows; ++row) {
    for (int column = 0; column < kGlyphColumns; ++column) {
      const int pixel = (kDigitTopRow + row) * kPanelColumns + leftColumn + column;
      map[static_cast<std::size_t>(pixel)] =
          glyph[static_cast<std::size_t>(row * kGlyphColumns + column)];
    }
  }
}

/// Writes one FrameLoad message of a packed PixelMap in two pieces: marker and
/// command byte, then the escaped payload. An update is not a paced step whose
/// messages must leave together; its pieces go out as they are produced. The
/// bytes are the same as in one write, and a write per byte would cost some
/// four hundred system calls an update for nothing.
/// Returns the number of bytes written.
std::size_t sendPieces(SerialPort& port, int panel, const PixelMap& map) {
  const std::uint8_t header[] = {kMarker, frameLoadByte(panel)};
  port.write(header);
  const PanelBitmap bitmap = pack(map);
  MessageBuffer payload;
  for (auto it = bitmap.rbegin(); it != bitmap.rend(); ++it) appendEscaped(payload, *it);
  port.write(payload);
  return sizeof header + payload.size();
}

}  // namespace

double daySerial(const LocalDateTime& time) {
  const std::int64_t days =
      daysFromCivil(time.year, time.month, time.day) - daysFromCivil(1899, 12, 30);
  const int secondsOfDay = time.hour * 3600 + time.minute * 60 + time.second;
  return static_cast<double>(days) + secondsOfDay / 86400.0;
}

double countdownTargetFor(double earliest, const LocalDateTime& now) {
  return std::max(earliest, daySerial({now.year, 12, 25, 0, 0, 0}));
}

std::string countdownDayText(double target, double now) {
  const auto days = static_cast<std::int64_t>(std::floor(target) - std::floor(now) - 1);
  if (days == -1) return "000";
  return std::to_string(days);
}

std::string countdownClockText(double target, double now) {
  const double x = target - now;
  const double t = std::trunc(x);
  double f = x - t;
  if (f < 0) f = t != 0 ? f + 1 : -f;
  // The billionth of a day lifts a fraction that lands a hair below a whole
  // second back onto it before the parts are truncated.
  const double u = (f + 0.000000001) * 24;
  const double hours = std::trunc(u);
  const double v = (u - hours) * 60;
  const double minutes = std::trunc(v);
  const double seconds = std::trunc((v - minutes) * 60);
  return twoDigits(static_cast<int>(hours)) + ":" + twoDigits(static_cast<int>(minutes)) + ":" +
         twoDigits(static_cast<int>(seconds));
}

CountdownDigits countdownDigits(std::string_view dayText, std::string_view clockText) {
  const double days = readNumber(dayText);
  const int hundreds = days >= 300 ? 3 : days >= 200 ? 2 : days >= 100 ? 1 : 0;
  const std::size_t length = dayText.size();
  const int tens = length >= 2 ? digitValue(dayText[length - 2]) : 0;
  const int units = length >= 1 ? digitValue(dayText[length - 1]) : 0;
  CountdownDigits digits{hundreds, tens, units};
  constexpr std::size_t kClockPositions[] = {0, 1, 3, 4, 6, 7};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t at = kClockPositions[i];
    digits[3 + i] = at < clockText.size() ? digitValue(clockText[at]) : 0;
  }
  return digits;
}

void drawCountdownDigits(CountdownTables& tables, const CountdownDigits& digits) {
  for (std::size_t i = 0; i < digits.size(); ++i) {
    PixelMap& map = kDigitPlaces[i].christmas ? tables.christmasBanner : tables.countdownBanner;
    drawGlyph(map, tables.digitFont[static_cast<std::size_t>(digits[i])],
              kDigitPlaces[i].leftColumn);
  }
}

void countdown(Stage& stage, CountdownTables& tables, LocalTime& localTime,
               std::string_view argument) {
  Clock& clock = stage.console.clock();
  const double runTime = readNumber(argument);
  const double endTime = clock.seconds() + runTime;
  LineTime line;

  // Each panel's start-up picture goes to the other panel, so that with the
  // banners still in the frame panel 1 shows Christmas and panel 2 Countdown.
  MessageBuffer start;
  appendFrameLoad(start, 2, stage.frame.panel(1));
  appendFrameLoad(start, 1, stage.frame.panel(2));
  stage.port.write(start);
  line.wrote(start.size(), clock.seconds());

  while (true) {
    // Each update carries the time at which it goes on the wire: the time is
    // taken only once everything before it has left, the driver's queue and
    // the line. Written as fast as the port takes them, updates would queue
    // up for seconds, all stamped with the second they were made in.
    stage.port.drain();
    clock.sleepUntil(line.freeAt());
    const LocalDateTime local = localTime.now();
    const double now = daySerial(local);
    // Taken at every update, so a countdown running into the new year turns
    // to the next Christmas.
    const double target = countdownTargetFor(tables.countdownTarget, local);
    const std::string dayText = countdownDayText(target, now);
    const std::string clockText = countdownClockText(target, now);
    stage.console.printLine("days:" + dayText);
    stage.console.printLine("time:" + clockText);

    const CountdownDigits digits = countdownDigits(dayText, clockText);
    drawCountdownDigits(tables, digits);
    std::size_t sent = sendPieces(stage.port, 2, tables.countdownBanner);
    sent += sendPieces(stage.port, 1, tables.christmasBanner);
    line.wrote(sent, clock.seconds());

    const bool midnight = digits[3] == 0 && digits[4] == 0 && digits[5] == 0 && digits[6] == 0 &&
                          digits[7] == 0 && digits[8] == 0;
    // A run time of 0 or less means one update, also where the timer reads
    // the same as at the start (a coarse timer, a fast line).
    const bool timeUp = !(runTime > 0) || clock.seconds() > endTime;
    if (midnight || timeUp) return;
  }
}

}  // namespace ggx
