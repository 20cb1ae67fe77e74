// The sequence reader and its frame decoder on any file, driven the way a
// command drives them: the file's fields are read from memory, frames go to a
// recording port (or, for an export, to a memory stream), the console has no
// keys. The first byte of the input picks the command and options; the rest
// is the file. Every frame presented, and the picture left behind, must be
// what the plain model of the reading rules (tests/support/sequence_model.h)
// gives: the model gathers each frame's whole text first and decodes it four
// characters at a time, where the reader decodes as the fields arrive.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "playback/frame_export.h"
#include "playback/roll.h"
#include "playback/sequence_player.h"
#include "playback/whole_frame.h"
#include "services/field_reader.h"
#include "services/text_source.h"
#include "support/sequence_model.h"

namespace {

using ggx::DisplayFrame;
using ggx::fuzz::check;

enum class Kind { WholeFrame, Roll, Export, Unknown };

struct Command {
  const char* text;
  Kind kind;
  ggx::RollDirection direction = ggx::RollDirection::Left;
};

constexpr std::array<Command, 8> kCommands = {{
    {"#FRM", Kind::WholeFrame},
    {"#RL", Kind::Roll, ggx::RollDirection::Left},
    {"#RR", Kind::Roll, ggx::RollDirection::Right},
    {"#RD", Kind::Roll, ggx::RollDirection::Down},
    {"#RU", Kind::Roll, ggx::RollDirection::Up},
    {"#WAB", Kind::Export},
    {"#FRMX", Kind::Unknown},
    {"#W", Kind::Export},
}};

// ---- The run ----

/// The bytes of an export made into a memory stream; freed when it goes.
struct MemoryStream {
  ~MemoryStream() { std::free(buffer); }
  char* buffer = nullptr;
  std::size_t size = 0;
  int opened = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ggx::fuzz::InScratchFolder inScratch;  // an export looks up and removes files
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const Command& command = kCommands[options & 7u];
  const bool preview = (options & 8u) != 0;
  const bool paced = (options & 16u) != 0;
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

  ggx::fuzz::LimitedServices fakes({SIZE_MAX, SIZE_MAX, 1e300});
  ggx::testing::FakePort& port = fakes.port;
  ggx::ConsoleServices services(fakes.console, fakes.clock);
  ggx::Settings settings;
  settings.portName = "COM1:";
  settings.panelCount = 4;
  if (paced) settings.fDelay = settings.hDelay = settings.vDelay = 50;
  DisplayFrame frame;
  for (auto& panel : frame.panels) panel.fill(0xA5);  // a picture left by an earlier command
  const DisplayFrame before = frame;
  ggx::PlaybackState playback;
  playback.previewOn = preview;
  MemoryStream exported;
  playback.exportState.openFile = [&exported](const std::string&) {
    ++exported.opened;
    return open_memstream(&exported.buffer, &exported.size);
  };
  ggx::Stage stage{port, services, settings, frame, playback};

  try {
    ggx::FieldReader fields(std::make_unique<ggx::MemorySource>(file));
    ggx::playSequenceFields(stage, fields, command.text);
    ggx::closeExport(stage);
  } catch (const ggx::ProgramExit&) {
    check(false, "playback ended the program");
  }
  check(!playback.exportState.file, "the export file is closed at the end of the playback");

  const ggx::testing::model::Playback model =
      ggx::testing::model::playback(file, command.kind != Kind::Unknown, before);
  check(frame == model.last, "the picture left behind differs from the model");

  std::vector<std::vector<std::uint8_t>> expected;
  for (const DisplayFrame& presented : model.presented) {
    switch (command.kind) {
      case Kind::WholeFrame:
        expected.push_back(ggx::buildWholeFrame(presented, 4));
        break;
      case Kind::Roll:
        expected.push_back(ggx::buildRollStep(command.direction, presented));
        break;
      case Kind::Export:
      case Kind::Unknown:
        break;
    }
  }
  check(port.writes == expected, "what reached the port differs from the model");

  if (command.kind == Kind::Export) {
    check(exported.opened == (model.presented.empty() ? 0 : 1), "one export file per playback");
    std::vector<std::uint8_t> records;
    for (const DisplayFrame& presented : model.presented) {
      const auto record = ggx::buildExportRecord(presented);
      records.insert(records.end(), record.begin(), record.end());
    }
    const std::vector<std::uint8_t> written(exported.buffer, exported.buffer + exported.size);
    check(written == records, "the export file differs from the model");
  }
  return 0;
}
