#include "interp/run.h"

#include <cctype>
#include <memory>

#include "config/setup.h"
#include "interp/command_table.h"
#include "interp/help_screen.h"
#include "interp/run_state.h"
#include "interp/tokens.h"
#include "link/panel_port.h"
#include "services/text_source.h"

namespace ggx {
namespace {

/// Upper-cases the letters a to z only; every other byte stays as it is.
std::string upperCased(std::string token) {
  for (char& c : token) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return token;
}

[[noreturn]] void showHelp(Run& run) {
  run.console.clearScreen();
  for (std::string_view line : helpScreenLines()) run.console.printLine(line);
  run.console.waitMs(-1);
  endRun(run);
}

/// Start-up up to the first token: settings (through the setup dialogue when
/// there is no settings file), the port, the built-in pictures.
void startUp(Run& run) {
  while (true) {
    // The start point: the setup dialogue comes back here after writing the file.
    run.interp.startTime = run.console.clock().seconds();
    run.playback.pacingMark = run.interp.startTime;
    run.interp.repeatCount = 0;
    run.rotation = RotationSettings{};

    // Read as every text is: a line is read only up to the length any field
    // may have. Only a regular file holds settings: a folder, a device or a
    // FIFO under that name is none, and the setup is offered.
    std::unique_ptr<TextSource> file;
    if (!isThereButNoFile(kSettingsFileName)) file = run.services.openText(kSettingsFileName);
    if (!file) {
      runSetup(run.services.port, run.console);
      continue;
    }
    run.console.printLine("PIXBOX.DAT FOUND");
    run.settings = loadSettings(*file);
    break;
  }
  if (!connectPort(run.services.port, run.services.console, run.services.clock,
                   run.settings.portName)) {
    // A name no retry can open: said on standard error, then the fatal end.
    run.console.endAfterKey();
  }
  run.console.print(settingsEcho(run.settings));
  run.interp.argIndex = 1;
  run.interp.noCommandYet = true;
  run.interp.fromScript = false;
  loadBuiltInTables(run.frame, run.tables);
}

[[noreturn]] void tokenLoop(Run& run) {
  InterpreterState& state = run.interp;
  while (true) {
    std::string token = nextToken(run);
    if (token.empty()) {
      if (!state.fromScript && state.argIndex == 1) showHelp(run);
      if (!state.fromScript && state.argIndex == 2 && state.noCommandYet) {
        switchToScript(run);
        continue;
      }
      endRun(run);
    }
    ++state.argIndex;
    if (token.front() != '#') {
      state.fileOperand = std::move(token);
      continue;
    }
    state.command = upperCased(std::move(token));
    run.console.printLine("COMMAND:" + state.command);
    state.noCommandYet = false;
    runCommand(run, state.command);
  }
}

}  // namespace

int runProgram(const std::vector<std::string>& args, Services services) {
  // No file of these names is a plausible script: they are answered before
  // the start-up, so neither pixbox.dat nor the port is touched.
  if (args.size() == 2) {
    if (const std::optional<std::string> text = informationFor(args[1])) {
      services.console.write(*text);
      services.console.flush();
      return 0;
    }
  }
  Run run(args, services);
  int status = 0;
  try {
    startUp(run);
    tokenLoop(run);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  services.port.close();
  services.console.flush();
  return status;
}

}  // namespace ggx
