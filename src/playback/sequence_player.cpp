#include "playback/sequence_player.h"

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

enum class Mode { RollLeft, RollRight, RollDown, RollUp, WholeFrame, Export, Unknown };

Mode modeOf(std::string_view command) {
  if (command == "#RL") return Mode::RollLeft;
  if (command == "#RR") return Mode::RollRight;
  if (command == "#RD") return Mode::RollDown;
  if (command == "#RU") return Mode::RollUp;
  if (command == "#FRM") return Mode::WholeFrame;
  if (command.starts_with("#W")) return Mode::Export;
  return Mode::Unknown;
}

bool contains(std::string_view field, std::string_view marker) {
  return field.find(marker) != std::string_view::npos;
}

/// Presents the frame just assembled; false when the mode is not recognised.
bool present(Stage& stage, Mode mode, const std::string& command) {
  switch (mode) {
    case Mode::RollLeft:
      playRollStep(stage, RollDirection::Left);
      return true;
    case Mode::RollRight:
      playRollStep(stage, RollDirection::Right);
      return true;
    case Mode::RollDown:
      playRollStep(stage, RollDirection::Down);
      return true;
    case Mode::RollUp:
      playRollStep(stage, RollDirection::Up);
      return true;
    case Mode::WholeFrame:
      playWholeFrame(stage);
      return true;
    case Mode::Export:
      exportFrame(stage, command);
      return true;
    case Mode::Unknown:
      break;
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

  const Mode mode = modeOf(command);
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
  std::unique_ptr<FileSource> file = FileSource::open(fileOperand);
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
