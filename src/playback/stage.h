// What every presentation mode works with: the port, the console, the
// settings, the current picture, and the state the modes share across a run
// (the pacing mark, the preview flag, the export file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "link/display.h"
#include "platform/files.h"
#include "platform/serial_port.h"
#include "services/console_services.h"
#include "services/text_source.h"

namespace ggx {

/// Closes a C stream without looking at the result (the export checks it
/// itself when it closes the file in order).
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// The export file of frame export: open from the first exported frame of a
/// playback to the end of that playback.
struct ExportState {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string name;
  /// Records not yet written: they go to the file whole, many at a time.
  std::vector<std::uint8_t> pending;
  /// The sequence file being played, which the export never replaces.
  FileIdentity playedFile;
  /// The script the tokens come from, which the export never replaces either:
  /// a restart reads it again.
  FileIdentity scriptFile;
  /// Creates the new export file by name; when empty, the ordinary file
  /// system does it. Tests put a device in its place (a full disk, say).
  std::function<std::FILE*(const std::string& name)> openFile;
};

/// State the presentation modes share for the whole run.
struct PlaybackState {
  /// When the last paced send (whole frame, roll step, rotation step) finished
  /// its pacing, in clock seconds. Set at start-up and by paced sends only.
  double pacingMark = 0;
  /// On once "#DIS" has been given: every field of a frame section, and every
  /// rotation step, is previewed on the console with a key wait.
  bool previewOn = false;
  ExportState exportState;
  /// Opens the sequence files to play by name.
  TextOpener openText = openTextFile;
};

/// The view of a run that playback and the effects are handed.
struct Stage {
  SerialPort& port;
  ConsoleServices& console;
  Settings& settings;
  DisplayFrame& frame;
  PlaybackState& playback;
};

}  // namespace ggx
