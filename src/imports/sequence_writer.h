// Writes a sequence file frame by frame, so a long conversion never holds the
// whole sequence, into a temporary file beside the target that takes the
// target's name only when the last frame is written: a conversion that fails
// half-way leaves no half-written sequence behind.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "link/display.h"

namespace ggx::seq {

class SequenceWriter {
 public:
  /// Opens a temporary file beside `path`. On failure, error() says why.
  explicit SequenceWriter(std::string path);
  /// Removes the temporary file unless commit() succeeded.
  ~SequenceWriter();
  SequenceWriter(const SequenceWriter&) = delete;
  SequenceWriter& operator=(const SequenceWriter&) = delete;

  /// Writes the header for `frameCount` frames, with `note` (when not empty)
  /// as an XML comment; characters that could end the comment or a field are
  /// left out of it.
  void begin(std::size_t frameCount, std::string_view note = {});
  /// Writes one frame line.
  void frame(const DisplayFrame& frame, int frameLengthMs);
  /// Writes the closing lines, closes the file and gives it the target's
  /// name. False, with error() set, when anything on the way failed.
  bool commit();

  /// "cannot write NAME: REASON" once something failed, else empty.
  const std::string& error() const { return error_; }

 private:
  void put(std::string_view text);
  void fail();

  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  std::string error_;
  bool committed_ = false;
};

}  // namespace ggx::seq
