// Writes a sequence file frame by frame, so a long conversion never holds the
// whole sequence. A regular file (or a name not yet taken) is written into a
// temporary file beside it that takes its name (and the replaced file's
// permissions) only when the last frame is written: a conversion that fails
// half-way, or is ended by a signal, leaves no half-written sequence behind.
// A FIFO, a device, standard output ("-") and a name for the file standard
// output or standard error already is are written directly, as they cannot
// be replaced. A symbolic link is followed: the file it points to is written
// (replaced the same careful way when it is a regular file), never the link
// itself. No more than the byte limit is ever written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/byte_limit.h"
#include "link/display.h"
#include "platform/removal_on_signal.h"

namespace ggx::seq {

class SequenceWriter {
 public:
  /// Prepares to write `path` ("-": standard output), at most `byteLimit`
  /// bytes of it. On failure, error() says why.
  explicit SequenceWriter(std::string path, std::uint64_t byteLimit = kDefaultByteLimit);
  /// Removes the temporary file unless commit() succeeded.
  ~SequenceWriter();
  SequenceWriter(const SequenceWriter&) = delete;
  SequenceWriter& operator=(const SequenceWriter&) = delete;

  /// Writes the header for `frameCount` frames, with `note` (when not empty)
  /// as an XML comment; characters that could end the comment or a field are
  /// left out of it. Fails at once when even dark frames would pass the byte limit.
  void begin(std::size_t frameCount, std::string_view note = {});
  /// Writes one frame line. False once a write has failed: the caller stops.
  bool frame(const DisplayFrame& frame, int frameLengthMs);
  /// Writes the closing lines, closes the file and gives it the target's
  /// name. False, with error() set, when anything on the way failed.
  bool commit();

  /// "cannot write NAME: REASON" once something failed, else empty.
  const std::string& error() const { return error_; }

  /// What was written, in one line: "a.seq: 212 frames, 10.60 s, 48 to 310
  /// lit pixels a frame".
  std::string summary() const;
  /// True when the sequence goes straight into a stream (standard output, a
  /// FIFO, a device) rather than a file: a summary then belongs on standard error.
  bool writesDirectly() const { return temporary_.empty(); }
  /// Where a summary goes: standard output, unless the sequence goes there
  /// or into another stream; never where the sequence goes.
  std::FILE* summaryStream() const;

 private:
  void openTemporaryBeside(const std::string& target, std::optional<unsigned> keptMode);
  void openDirectly();
  void writeStream(std::FILE* stream);
  void put(std::string_view text);
  void fail();

  std::string path_;
  std::string target_;     // the file the temporary one replaces
  std::string temporary_;  // empty when writing directly
  std::optional<RemovalOnSignal> removal_;
  std::FILE* file_ = nullptr;
  bool ownsFile_ = true;                 // standard output is left open
  std::FILE* standardStream_ = nullptr;  // standard output or error, when written
  std::string error_;
  bool committed_ = false;
  std::string line_;  // the frame line being written, its storage kept from frame to frame
  std::uint64_t byteLimit_;
  std::uint64_t written_ = 0;
  // The frames written, for the summary.
  std::size_t frames_ = 0;
  std::int64_t lengthMs_ = 0;
  int leastLit_ = 0;
  int mostLit_ = 0;
};

/// Why `output` ("-": standard output) may not be written: it is the same
/// regular file as one of `inputs` (names, "-" for standard input), which
/// writing it would replace. Empty when it names none of them.
std::string outputIsInputProblem(const std::string& output, const std::vector<std::string>& inputs);

/// Hands each frame on; returns false once the frames should stop coming.
using FrameSink = std::function<bool(const DisplayFrame&)>;

/// Writes a whole sequence of `frameCount` frames of `frameLengthMs` each to
/// `path` ("-": standard output), the frames made one at a time by `produce`,
/// which hands them to the sink it is given and stops when the sink says so.
/// Returns the problem ("cannot write ..."), empty on success.
std::string writeSequence(const std::string& path, std::size_t frameCount, std::string_view note,
                          int frameLengthMs, const std::function<void(const FrameSink&)>& produce);

}  // namespace ggx::seq
