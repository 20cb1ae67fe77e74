#include "interp/tokens.h"

#include <cerrno>

#include "link/panel_port.h"

namespace ggx {
namespace {

constexpr const char* kScriptOpenFailed = "FAILED to open SCRIPT FILE !!!";

void openScript(Run& run) {
  auto source = run.services.openText(run.interp.scriptName);
  if (!source) run.console.fatal(kScriptOpenFailed, fileFailure(run.interp.scriptName, errno));
  run.playback.exportState.scriptFile = source->identity();
  run.interp.scriptFile = std::make_unique<FieldReader>(std::move(source));
}

/// A sequence file named alone on the command line runs as a script, which
/// is what a shell leaves of `ggx show.seq #FRM`: it takes the unquoted # and
/// all after it for a comment. Its XML header gives it away.
void hintAtLostCommands(Run& run, const std::string& firstToken) {
  if (!firstToken.starts_with("<?xml")) return;
  run.console.console().flush();
  run.console.printError("ggx: " + run.interp.scriptName +
                         " looks like a sequence file, not a script. A shell drops an unquoted # "
                         "and what follows it: quote the commands, as in  ggx " +
                         run.interp.scriptName + " '#FRM'");
}

}  // namespace

std::string nextToken(Run& run) {
  InterpreterState& state = run.interp;
  if (state.fromScript) {
    if (state.scriptFile->atEnd()) {
      state.scriptFile.reset();
      endRun(run);
    }
    std::string token = state.scriptFile->next();
    if (!state.scriptBegun) {
      state.scriptBegun = true;
      hintAtLostCommands(run, token);
    }
    return token;
  }
  if (state.argIndex < static_cast<int>(run.args.size())) {
    return run.args[static_cast<std::size_t>(state.argIndex)];
  }
  return {};
}

void switchToScript(Run& run) {
  run.console.printLine();
  run.console.printLine("Switching to script file : " + run.interp.fileOperand);
  run.interp.fromScript = true;
  run.interp.scriptName = run.interp.fileOperand;
  openScript(run);
  run.console.print("Script File Opened OK");
}

void restartTokens(Run& run) {
  run.interp.argIndex = 1;
  if (!run.interp.fromScript) return;
  run.interp.scriptFile.reset();
  openScript(run);
  run.console.printLine("Script File ReOpened OK");
}

void endRun(Run& run) {
  run.services.port.close();
  throw ProgramExit{0};
}

}  // namespace ggx
