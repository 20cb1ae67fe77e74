#include "playback/sequence_player.h"

#include <array>
#include <memory>
#include <string_view>

#include "playback/frame_export.h"
#include "playback/frame_reader.h"
#include "playback/preview.h"
#include "playback/roll.h"
#include "playback/whole_frame.h"
#include "services/field_reader.h"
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

bool contains(std::string_view field, std::string_view marker) {
  return field.find(marker) != std::string_view::npos;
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

/// Reads and plays the frame section; returns at the end of the file, of a
/// frame cut short by it, or of a mode that is not recognised.
void playFields(Stage& stage, FieldReader& fields, const std::string& command) {
  std::string field;
  // Every read is followed by the end-of-file test: the field that brings the
  // file to its end is not examined.
  while (true) {
    fields.next(field);
    if (fields.atEnd()) return;
    if (contains(field, "Frames")) break;
  }
  stage.console.printLine("Found Frame Data");

  const PresentationMode* const mode = modeOf(command);
  FrameReader frames;
  while (true) {
    fields.next(field);
    if (fields.atEnd()) return;
    if (contains(field, "Frame length")) {
      if (!frames.assemble(fields, field, stage.frame)) return;
      if (!present(stage, mode, command)) return;
    }
    if (stage.playback.previewOn) drawPreview(stage.console, stage.frame);
  }
}

}  // namespace

void playSequence(Stage& stage, const std::string& fileOperand, const std::string& command) {
  stage.console.printLine("INTERPRETING VIXEN FILE : " + fileOperand);
  std::unique_ptr<TextSource> file = stage.playback.openText(fileOperand);
  if (!file) {
    stage.console.printLine("FAILED to open GLOWGRID FILE !!!");
    stage.console.fatal("(Check the syntax of your command line)");
  }
  stage.console.printLine("GLOWGRID File Opened OK");
  stage.playback.exportState.playedFile = file->identity();
  {
    FieldReader fields(std::move(file));
    playFields(stage, fields, command);
  }  // closes the sequence file before the export file
  stage.playback.exportState.playedFile = {};
  closeExport(stage);
}

}  // namespace ggx
