#include "interp/tokens.h"

#include "link/panel_port.h"

namespace ggx {
namespace {

constexpr const char* kScriptOpenFailed = "FAILED to open SCRIPT FILE !!!";

void openScript(Run& run) {
  auto source = run.services.openText(run.interp.scriptName);
  if (!source) run.console.fatal(kScriptOpenFailed);
  run.playback.exportState.scriptFile = source->identity();
  run.interp.scriptFile = std::make_unique<FieldReader>(std::move(source));
}

}  // namespace

std::string nextToken(Run& run) {
  InterpreterState& state = run.interp;
  if (state.fromScript) {
    if (state.scriptFile->atEnd()) {
      state.scriptFile.reset();
      endRun(run);
    }
    return state.scriptFile->next();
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
