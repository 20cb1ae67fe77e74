#include "interp/command_table.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <variant>

#include "config/number_reader.h"
#include "effects/countdown.h"
#include "effects/rotation.h"
#include "interp/tokens.h"
#include "link/panel_port.h"
#include "playback/sequence_player.h"

namespace ggx {
namespace {

enum class Match { Whole, FirstCharacters };

/// What a row runs, given the text after its keyword (empty for whole-token rows).
using Action = void (*)(Run& run, std::string_view argument);

/// A plain setter is data: the setting its argument, rounded, is stored in.
using RunSetting = std::int32_t Settings::*;
using RotationSetting = std::int32_t RotationSettings::*;

struct CommandRow {
  std::string_view text;
  Match match;
  std::variant<Action, RunSetting, RotationSetting> does;
};

void previewOn(Run& run, std::string_view) {
  run.playback.previewOn = true;
  run.console.openWindow();
}

void clearPanels(Run& run, std::string_view) {
  for (std::uint8_t command : {cmd::kClear12, cmd::kClear3, cmd::kClear4}) {
    sendCommand(run.services.port, command);
  }
}

void blankPanels(Run& run, std::string_view) {
  sendCommand(run.services.port, cmd::kBlank12);
}

void showPanels(Run& run, std::string_view) {
  sendCommand(run.services.port, cmd::kShow12);
}

void delay(Run& run, std::string_view argument) {
  run.console.waitMs(roundedArg(argument, 1));
}

void standAlone(Run& run, std::string_view) {
  sendCommand(run.services.port, cmd::kStandAlone);
}

void sendIdentifier(Run& run, std::string_view argument) {
  const std::string identifier(argument.substr(0, 2));
  sendFileId(run.services.port, identifier);
  run.console.printLine("file ID:" + identifier);
}

void timeReport(Run& run, std::string_view) {
  reportTime(run);
}

void repeat(Run& run, std::string_view argument) {
  // The count is compared as a real number, unrounded. At its greatest it
  // stops counting rather than wrap: from there a larger count never ends.
  std::int64_t& count = run.interp.repeatCount;
  if (static_cast<double>(count) < numberArg(argument, 1)) {
    if (count < std::numeric_limits<std::int64_t>::max()) ++count;
    restartTokens(run);
  }
}

void loopUntilKey(Run& run, std::string_view) {
  if (run.console.pollKey().empty()) restartTokens(run);
}

void rotation(Run& run, std::string_view argument) {
  Stage stage = run.stage();
  rotate(stage, run.rotation, argument);
}

void countdownDisplay(Run& run, std::string_view argument) {
  Stage stage = run.stage();
  countdown(stage, run.tables, run.services.localTime, argument);
}

constexpr std::array<CommandRow, 21> kCommandTable = {{
    {"#DIS", Match::Whole, previewOn},
    {"#CLS", Match::Whole, clearPanels},
    {"#BLK", Match::Whole, blankPanels},
    {"#SHW", Match::Whole, showPanels},
    {"#DLY", Match::FirstCharacters, delay},
    {"#FDL", Match::FirstCharacters, &Settings::fDelay},
    {"#VDL", Match::FirstCharacters, &Settings::vDelay},
    {"#HDL", Match::FirstCharacters, &Settings::hDelay},
    {"#NP", Match::FirstCharacters, &Settings::panelCount},
    {"#RDL", Match::FirstCharacters, &Settings::rDelay},
    {"#RTO", Match::FirstCharacters, &RotationSettings::angle},
    {"#RINC", Match::FirstCharacters, &RotationSettings::increment},
    {"#STA", Match::FirstCharacters, standAlone},
    {"#TSD", Match::FirstCharacters, sendIdentifier},
    {"#TIME", Match::Whole, timeReport},
    {"#RPT", Match::FirstCharacters, repeat},
    {"#LOOP", Match::FirstCharacters, loopUntilKey},
    {"#RYC", Match::FirstCharacters, &RotationSettings::centreY},
    {"#RXC", Match::FirstCharacters, &RotationSettings::centreX},
    {"#ROT", Match::FirstCharacters, rotation},
    {"#CAL", Match::FirstCharacters, countdownDisplay},
}};

bool matches(const CommandRow& row, std::string_view command) {
  return row.match == Match::Whole ? command == row.text : command.starts_with(row.text);
}

void perform(Run& run, const CommandRow& row, std::string_view argument) {
  if (const Action* action = std::get_if<Action>(&row.does)) {
    (*action)(run, argument);
  } else if (const RunSetting* setting = std::get_if<RunSetting>(&row.does)) {
    run.settings.*(*setting) = roundedArg(argument, 1);
  } else {
    run.rotation.*std::get<RotationSetting>(row.does) = roundedArg(argument, 1);
  }
}

}  // namespace

double numberArg(std::string_view command, std::size_t position) {
  if (position == 0 || position > command.size()) return 0;
  return readNumber(command.substr(position - 1));
}

std::int32_t roundedArg(std::string_view command, std::size_t position) {
  return roundHalfEven(numberArg(command, position));
}

void runCommand(Run& run, const std::string& command) {
  for (const CommandRow& row : kCommandTable) {
    if (matches(row, command)) {
      return perform(run, row, std::string_view(command).substr(row.text.size()));
    }
  }
  Stage stage = run.stage();
  playSequence(stage, run.interp.fileOperand, command);
}

std::string elapsedField(double seconds) {
  char field[64];
  std::snprintf(field, sizeof field, "%9.3f", seconds);
  return field;
}

void reportTime(Run& run) {
  const double elapsed = run.console.clock().seconds() - run.interp.startTime;
  run.console.printLine("Time elapsed = " + elapsedField(elapsed) + " seconds");
  run.console.printLine("PRESS ANY KEY TO CONTINUE");
  run.console.waitMs(-1);
}

}  // namespace ggx
