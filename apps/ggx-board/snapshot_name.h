// The names of ggx-board's snapshots: one file, or one a step when the name
// holds a number's place (frame-%04d.png).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ggx::board {

/// A snapshot name pattern holds one %d, optionally with a zero flag and a
/// width (%04d); "%%" stands for a percent sign. It is expanded here rather
/// than handed to printf, so any text is safe as a file name.
struct SnapshotName {
  std::string text;
  bool numbered = false;

  /// The file name of step `step` (the one name when not numbered).
  std::string forStep(std::uint64_t step) const;

  /// The pattern of `text`, or nothing when it holds another conversion or
  /// more than one %d.
  static std::optional<SnapshotName> parse(const std::string& text);
};

/// Whether a snapshot can be written at `path`: tried at start, so that a
/// wrong folder is found before the run rather than after it. A file that was
/// not there before is removed again; anything there that is not a regular
/// file is refused. The error text, "" when it can.
std::string checkWritable(const std::string& path);

/// Why nothing may be written at `path` although it is there: it is not a
/// regular file (a FIFO would hold the board until somebody read it). ""
/// when it is a file or nothing is there. Every numbered name is looked at
/// before its snapshot is written.
std::string notAFile(const std::string& path);

}  // namespace ggx::board
