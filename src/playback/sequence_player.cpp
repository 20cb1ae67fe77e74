#include "playback/sequence_player.h"

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

#include "playback/frame_export.h"
#include "playback/frame_section.h"
#include "playback/preview.h"
#include "playback/roll.h"
#include "playback/whole_frame.h"
#include "services/text_source.h"

namespace ggx {
namespace {

/// A presentation mode: the token that names it, and what it does with each
/// frame, given the text after that token (the export's file name).
struct PresentationMode {
  std::string_view text;
  bool wholeToken;
  void (*present)(Stage& stage, std::string_view argument);
};

template <RollDirection direction>
void roll(Stage& stage, std::string_view) {
  playRollStep(stage, direction);
}

void wholeFrame(Stage& stage, std::string_view) {
  playWholeFrame(stage);
}

constexpr std::array<PresentationMode, 6> kModes = {{
    {"#RL", true, roll<RollDirection::Left>},
    {"#RR", true, roll<RollDirection::Right>},
    {"#RD", true, roll<RollDirection::Down>},
    {"#RU", true, roll<RollDirection::Up>},
    {"#FRM", true, wholeFrame},
    {"#W", false, exportFrame},
}};

/// The mode `command` names; nothing when it names none.
const PresentationMode* modeOf(std::string_view command) {
  for (const PresentationMode& mode : kModes) {
    if (mode.wholeToken ? command == mode.text : command.starts_with(mode.text)) return &mode;
  }
  return nullptr;
}

/// Presents the frame just assembled; false when the mode is not recognised.
bool present(Stage& stage, const PresentationMode* mode, const std::string& command) {
  if (mode) {
    mode->present(stage, std::string_view(command).substr(mode->text.size()));
    return true;
  }
  stage.console.printLine("COMMAND NOT RECOGNISED: '" + command + "'");
  stage.console.waitMs(-1);
  return false;
}

/// Why the sequence file could not be opened. With no file named at all the
/// system's words would follow an empty name: the command came first.
std::string openFailure(const std::string& fileOperand, const std::string& command, int error) {
  if (!fileOperand.empty()) return fileFailure(fileOperand, error);
  return "ggx: no sequence file is named before " + command +
         ": the file comes first, as in  ggx show.seq '" + command + "'";
}

}  // namespace

bool playSequenceFields(Stage& stage, FieldReader& fields, const std::string& command,
                        FileLook* look) {
  FrameSection section(fields);
  if (!section.open(look)) return false;
  stage.console.printLine("Found Frame Data");

  const PresentationMode* const mode = modeOf(command);
  while (true) {
    switch (section.next(stage.frame)) {
      case FrameSection::Step::End:
      case FrameSection::Step::CutShort:
        return true;
      case FrameSection::Step::Frame:
        if (!present(stage, mode, command)) return true;
        break;
      case FrameSection::Step::PassedOver:
        break;
    }
    if (stage.playback.previewOn) drawPreview(stage.console, stage.frame);
  }
}

void playSequence(Stage& stage, const std::string& fileOperand, const std::string& command) {
  stage.console.printLine("INTERPRETING VIXEN FILE : " + fileOperand);
  std::unique_ptr<TextSource> file = stage.playback.openText(fileOperand);
  if (!file) {
    const int error = errno;
    stage.console.printLine("FAILED to open GLOWGRID FILE !!!");
    stage.console.fatal("(Check the syntax of your command line)",
                        openFailure(fileOperand, command, error));
  }
  stage.console.printLine("GLOWGRID File Opened OK");
  stage.playback.exportState.playedFile = file->identity();
  FileLook look;
  bool played = false;
  {
    FieldReader fields(std::move(file));
    played = playSequenceFields(stage, fields, command, &look);
  }  // closes the sequence file before the export file
  if (!played) {
    // The console has nothing to say here; without a word on standard error
    // the first try with an FSEQ or a GIF would end in silence.
    stage.console.console().flush();
    stage.console.printError(look.noFramesHint(fileOperand));
  }
  stage.playback.exportState.playedFile = {};
  closeExport(stage);
}

}  // namespace ggx
