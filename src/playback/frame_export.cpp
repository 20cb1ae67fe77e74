#include "playback/frame_export.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "link/protocol.h"
#include "platform/files.h"

namespace ggx {
namespace {

constexpr std::size_t kRecordSize = 512;
constexpr int kRecordPanels[] = {3, 1, 4, 2};
static_assert(std::size(kRecordPanels) * (2 + kPanelBytes) + 120 == kRecordSize);
/// Records held before they are written: few writes, and a write that fails
/// can be cut back to whole records (the new file's stream holds nothing
/// back of its own that a close could still write after the cut).
constexpr std::size_t kPendingRecords = 32;

constexpr std::string_view kCannotOpen = "Output file cannot be opened";
constexpr std::string_view kWriteFailed = "Output file write failed";

void appendExportRecord(MessageBuffer& out, const DisplayFrame& frame) {
  const std::size_t start = out.size();
  for (int panel : kRecordPanels) appendRawFrameLoad(out, panel, frame.panel(panel));
  out.resize(start + kRecordSize, 0x00);
}

/// The two name characters come from the command line or a script; a path
/// separator (or a drive colon) among them would put the file elsewhere, and a
/// NUL (a script can hold one) would cut the name short, so that another
/// file, say the sequence being played, were deleted and written over.
bool namesExportFile(std::string_view stem) {
  return stem.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::FILE* createFile(const ExportState& state) {
  if (state.openFile) return state.openFile(state.name);
  return createNewFile(state.name);
}

/// Only a regular file that is neither the sequence being played nor the
/// script being run is replaced: a folder, a link, or either of those files
/// under this name cannot be opened. The new file is created afresh, so
/// nothing planted under the name between the removal and the creation is
/// ever written through.
void open(Stage& stage, std::string_view name) {
  ExportState& state = stage.playback.exportState;
  const std::string stem(name.substr(0, 2));
  if (!namesExportFile(stem)) {
    stage.console.fatal(kCannotOpen,
                        stem + ".dat: a name in the current folder may not hold / \\ :");
  }
  state.name = stem + ".dat";
  const FileEntry entry = lookUpFile(state.name);
  if (entry.kind == EntryKind::Other) {
    stage.console.fatal(kCannotOpen, state.name + ": not a regular file");
  }
  if (entry.kind == EntryKind::File) {
    if (sameFile(entry.identity, state.playedFile)) {
      stage.console.fatal(kCannotOpen, state.name + ": the sequence file being played");
    }
    if (sameFile(entry.identity, state.scriptFile)) {
      stage.console.fatal(kCannotOpen, state.name + ": the script being run");
    }
    removeFile(state.name);  // when this fails, so does the creation
  }
  state.file.reset(createFile(state));
  if (!state.file) stage.console.fatal(kCannotOpen, fileFailure(state.name, errno));
  state.pending.clear();
  stage.console.printLine("Output file:" + state.name + " opened OK");
}

/// A write failed (a full disk, a file-size limit): the file keeps only the
/// whole records it got, is closed, and the program ends.
[[noreturn]] void writeFailed(Stage& stage) {
  const int error = errno;
  ExportState& state = stage.playback.exportState;
  std::FILE* file = state.file.get();
  if (const std::optional<std::uint64_t> size = fileSize(file)) {
    truncateFile(file, *size - *size % kRecordSize);
  }
  state.file.reset();
  state.pending.clear();
  stage.console.fatal(kWriteFailed, fileFailure(state.name, error));
}

/// Writes the records held; false when the write fails.
bool writePending(ExportState& state) {
  const std::size_t size = state.pending.size();
  const bool written =
      size == 0 || std::fwrite(state.pending.data(), 1, size, state.file.get()) == size;
  state.pending.clear();
  return written;
}

}  // namespace

MessageBuffer buildExportRecord(const DisplayFrame& frame) {
  MessageBuffer record;
  record.reserve(kRecordSize);
  appendExportRecord(record, frame);
  return record;
}

void exportFrame(Stage& stage, std::string_view name) {
  ExportState& state = stage.playback.exportState;
  if (!state.file) open(stage, name);
  if (state.pending.capacity() < kPendingRecords * kRecordSize) {
    state.pending.reserve(kPendingRecords * kRecordSize);
  }
  appendExportRecord(state.pending, stage.frame);
  if (state.pending.size() >= kPendingRecords * kRecordSize && !writePending(state)) {
    writeFailed(stage);
  }
}

void closeExport(Stage& stage) {
  ExportState& state = stage.playback.exportState;
  if (!state.file) return;
  if (!writePending(state)) writeFailed(stage);
  // Nothing is buffered in the stream, but a file system may report a
  // failed write only when the file is closed.
  if (std::fclose(state.file.release()) != 0) {
    stage.console.fatal(kWriteFailed, fileFailure(state.name, errno));
  }
}

}  // namespace ggx
