// The countdown display: how long until midnight starting 25 December of the
// running year (2009 at the earliest), local time, drawn as digits into the two
// banner pictures and sent to panels 1 and 2 as fast as the line carries them,
// each update with the time at which it goes on the wire, and each reading
// echoed on the console.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "effects/builtin_tables.h"
#include "platform/clock.h"
#include "playback/stage.h"

namespace ggx {

/// Days since 30 December 1899 with the time of day as the fraction.
double daySerial(const LocalDateTime& time);

/// The moment counted down to at local time `now`: midnight starting 25
/// December of now's year, but never before `earliest` (so every date up to
/// the end of 2009 counts to Christmas 2009).
double countdownTargetFor(double earliest, const LocalDateTime& now);

/// Whole days left before the target day: floor(target) - floor(now) - 1 in
/// plain decimal ("4", "123", "-3"), or "000" on the target day itself.
std::string countdownDayText(double target, double now);

/// "hh:mm:ss": the time left to the next midnight, or on the target day the
/// time since its midnight.
std::string countdownClockText(double target, double now);

/// The nine digits shown, in drawing order: days hundreds, tens, units; hours
/// tens, units; minutes tens, units; seconds tens, units.
using CountdownDigits = std::array<int, 9>;

/// The digits of a day text and a clock text.
CountdownDigits countdownDigits(std::string_view dayText, std::string_view clockText);

/// Draws the digits' glyphs into the two PixelMaps (days and hours into
/// `christmasBanner`, minutes and seconds into `countdownBanner`), replacing
/// every cell of the digits drawn before.
void drawCountdownDigits(CountdownTables& tables, const CountdownDigits& digits);

/// Runs "#CALxxx" given `argument`, the xxx after "#CAL": shows the countdown
/// for xxx seconds (a real number; one update when it is missing or not above
/// 0), or until the clock reads 00:00:00.
void countdown(Stage& stage, CountdownTables& tables, LocalTime& localTime,
               std::string_view argument);

}  // namespace ggx
