// ggx-board's command line: what the board writes to pixbox.dat, how fast it
// takes bytes, what it records, when it ends and how it shows the display.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "board/serial_line.h"

namespace ggx::board {

struct BoardOptions {
  std::optional<std::string> configDir;
  bool force = false;
  int panels = 4;
  std::optional<int> fDelay;  // none: what the line keeps for the panel count
  int hDelay = 50;
  int vDelay = 100;
  int rDelay = 0;
  long baud = kPanelBaud;
  std::optional<std::string> snapshot;
  int scale = 8;
  std::optional<std::string> logFile;
  double idleExit = 0;
  long exitAfter = 0;
  std::optional<bool> render;
  bool printFinal = false;
  bool help = false;
  bool version = false;
};

/// Reads the arguments after the program's name; the one-line error, "" when
/// all were taken.
std::string parseBoardOptions(std::span<const std::string> args, BoardOptions& options);

/// The --help text.
std::string boardHelpText();

}  // namespace ggx::board
