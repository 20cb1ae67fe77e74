// The records of one run: the interpreter's own state and everything the
// start-up sets up for the other layers. One Run exists per program run and is
// handed down explicitly; nothing lives in globals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "effects/builtin_tables.h"
#include "effects/rotation.h"
#include "interp/run.h"
#include "link/display.h"
#include "playback/stage.h"
#include "services/console_services.h"
#include "services/field_reader.h"

namespace ggx {

struct InterpreterState {
  /// Index of the next command-line argument (0 is the program itself).
  int argIndex = 1;
  /// True until the first "#" token has been read.
  bool noCommandYet = true;
  /// Tokens come from the script file; once set it stays set.
  bool fromScript = false;
  std::unique_ptr<FieldReader> scriptFile;
  std::string scriptName;
  /// The script's first token has been read (and looked at).
  bool scriptBegun = false;
  /// The last token that did not begin with "#", case kept.
  std::string fileOperand;
  /// The current command token, upper-cased.
  std::string command;
  /// Repetitions "#RPT" has made so far; one count shared by every "#RPT".
  /// 64 bits: a script may ask for more repetitions than 32 bits count.
  std::int64_t repeatCount = 0;
  /// Clock reading "#TIME" measures from.
  double startTime = 0;
};

struct Run {
  Run(std::vector<std::string> arguments, Services platform)
      : args(std::move(arguments)), services(platform), console(platform.console, platform.clock) {
    playback.openText = services.openText;
  }

  std::vector<std::string> args;
  Services services;
  ConsoleServices console;
  Settings settings;
  InterpreterState interp;
  PlaybackState playback;
  DisplayFrame frame;
  RotationSettings rotation;
  CountdownTables tables;

  Stage stage() { return Stage{services.port, console, settings, frame, playback}; }
};

}  // namespace ggx
