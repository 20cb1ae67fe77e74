#include "playback/frame_export.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "link/protocol.h"

namespace ggx {
namespace {

constexpr std::size_t kRecordSize = 512;
constexpr int kRecordPanels[] = {3, 1, 4, 2};
static_assert(std::size(kRecordPanels) * (2 + kPanelBytes) + 120 == kRecordSize);

constexpr std::string_view kCannotOpen = "Output file cannot be opened";
constexpr std::string_view kWriteFailed = "Output file write failed";

/// The two name characters come from the command line or a script; a path
/// separator (or a drive colon) among them would put the file elsewhere, and a
/// NUL (a script can hold one) would cut the name short, so that another
/// file, say the sequence being played, were deleted and written over.
bool namesExportFile(std::string_view stem) {
  return stem.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::FILE* openFile(const ExportState& state) {
  if (state.openFile) return state.openFile(state.name);
  return std::fopen(state.name.c_str(), "ab");
}

void open(Stage& stage, const std::string& command) {
  ExportState& state = stage.playback.exportState;
  const std::string stem = command.substr(std::min<std::size_t>(2, command.size()), 2);
  if (!namesExportFile(stem)) stage.console.fatal(kCannotOpen);
  state.name = stem + ".dat";
  std::remove(state.name.c_str());  // fails harmlessly when there is no such file
  state.file.reset(openFile(state));
  if (!state.file) stage.console.fatal(kCannotOpen);
  stage.console.printLine("Output file:" + state.name + " opened OK");
}

}  // namespace

MessageBuffer buildExportRecord(const DisplayFrame& frame) {
  MessageBuffer record;
  record.reserve(kRecordSize);
  for (int panel : kRecordPanels) appendRawFrameLoad(record, panel, frame.panel(panel));
  record.resize(kRecordSize, 0x00);
  return record;
}

void exportFrame(Stage& stage, const std::string& command) {
  ExportState& state = stage.playback.exportState;
  if (!state.file) open(stage, command);
  const MessageBuffer record = buildExportRecord(stage.frame);
  if (std::fwrite(record.data(), 1, record.size(), state.file.get()) != record.size()) {
    state.file.reset();
    stage.console.fatal(kWriteFailed);
  }
}

void closeExport(Stage& stage) {
  ExportState& state = stage.playback.exportState;
  if (!state.file) return;
  std::FILE* file = state.file.release();
  // Records wait in the stream's buffer; a full disk often shows only here.
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed) stage.console.fatal(kWriteFailed);
}

}  // namespace ggx
