#include "interp/command_table.h"

#include <array>
#include <cstdio>
#include <limits>

#include "config/number_reader.h"
#include "effects/countdown.h"
#include "effects/rotation.h"
#include "interp/tokens.h"
#include "link/panel_port.h"
#include "playback/sequence_player.h"

namespace ggx {
namespace {

enum class Match { Whole, FirstCharacters };

struct CommandRow {
  std::string_view text;
  Match match;
  void (*action)(Run& run, const std::string& command);
};

/// The argument of a first-characters row starts right after the row's text.
std::int32_t argAfter(const std::string& command, std::string_view rowText) {
  return roundedArg(command, rowText.size() + 1);
}

void previewOn(Run& run, const std::string&) {
  run.playback.previewOn = true;
  run.console.openWindow();
}

void clearPanels(Run& run, const std::string&) {
  for (std::uint8_t command : {cmd::kClear12, cmd::kClear3, cmd::kClear4}) {
    sendCommand(run.services.port, command);
  }
}

void blankPanels(Run& run, const std::string&) {
  sendCommand(run.services.port, cmd::kBlank12);
}

void showPanels(Run& run, const std::string&) {
  sendCommand(run.services.port, cmd::kShow12);
}

void delay(Run& run, const std::string& command) {
  run.console.waitMs(argAfter(command, "#DLY"));
}

void setFrameDelay(Run& run, const std::string& command) {
  run.settings.fDelay = argAfter(command, "#FDL");
}

void setVerticalDelay(Run& run, const std::string& command) {
  run.settings.vDelay = argAfter(command, "#VDL");
}

void setHorizontalDelay(Run& run, const std::string& command) {
  run.settings.hDelay = argAfter(command, "#HDL");
}

void setPanelCount(Run& run, const std::string& command) {
  run.settings.panelCount = argAfter(command, "#NP");
}

void setRotationDelay(Run& run, const std::string& command) {
  run.settings.rDelay = argAfter(command, "#RDL");
}

void setRotationAngle(Run& run, const std::string& command) {
  run.rotation.angle = argAfter(command, "#RTO");
}

void setRotationIncrement(Run& run, const std::string& command) {
  run.rotation.increment = argAfter(command, "#RINC");
}

void standAlone(Run& run, const std::string&) {
  sendCommand(run.services.port, cmd::kStandAlone);
}

void sendIdentifier(Run& run, const std::string& command) {
  const std::string identifier = command.substr(std::min<std::size_t>(4, command.size()), 2);
  sendFileId(run.services.port, identifier);
  run.console.printLine("file ID:" + identifier);
}

void timeReport(Run& run, const std::string&) {
  reportTime(run);
}

void repeat(Run& run, const std::string& command) {
  // The count is compared as a real number, unrounded. At its greatest it
  // stops counting rather than wrap: from there a larger count never ends.
  std::int64_t& count = run.interp.repeatCount;
  if (static_cast<double>(count) < numberArg(command, 5)) {
    if (count < std::numeric_limits<std::int64_t>::max()) ++count;
    restartTokens(run);
  }
}

void loopUntilKey(Run& run, const std::string&) {
  if (run.console.pollKey().empty()) restartTokens(run);
}

void setCentreY(Run& run, const std::string& command) {
  run.rotation.centreY = argAfter(command, "#RYC");
}

void setCentreX(Run& run, const std::string& command) {
  run.rotation.centreX = argAfter(command, "#RXC");
}

void rotation(Run& run, const std::string& command) {
  Stage stage = run.stage();
  rotate(stage, run.rotation, command);
}

void countdownDisplay(Run& run, const std::string& command) {
  Stage stage = run.stage();
  countdown(stage, run.tables, run.services.localTime, command);
}

constexpr std::array<CommandRow, 21> kCommandTable = {{
    {"#DIS", Match::Whole, previewOn},
    {"#CLS", Match::Whole, clearPanels},
    {"#BLK", Match::Whole, blankPanels},
    {"#SHW", Match::Whole, showPanels},
    {"#DLY", Match::FirstCharacters, delay},
    {"#FDL", Match::FirstCharacters, setFrameDelay},
    {"#VDL", Match::FirstCharacters, setVerticalDelay},
    {"#HDL", Match::FirstCharacters, setHorizontalDelay},
    {"#NP", Match::FirstCharacters, setPanelCount},
    {"#RDL", Match::FirstCharacters, setRotationDelay},
    {"#RTO", Match::FirstCharacters, setRotationAngle},
    {"#RINC", Match::FirstCharacters, setRotationIncrement},
    {"#STA", Match::FirstCharacters, standAlone},
    {"#TSD", Match::FirstCharacters, sendIdentifier},
    {"#TIME", Match::Whole, timeReport},
    {"#RPT", Match::FirstCharacters, repeat},
    {"#LOOP", Match::FirstCharacters, loopUntilKey},
    {"#RYC", Match::FirstCharacters, setCentreY},
    {"#RXC", Match::FirstCharacters, setCentreX},
    {"#ROT", Match::FirstCharacters, rotation},
    {"#CAL", Match::FirstCharacters, countdownDisplay},
}};

bool matches(const CommandRow& row, std::string_view command) {
  return row.match == Match::Whole ? command == row.text : command.starts_with(row.text);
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
    if (matches(row, command)) return row.action(run, command);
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
