// The frame section of a sequence file, read field by field as playback reads
// it: everything up to and including the first field holding "Frames" is
// passed over; after it, every field holding "Frame length" opens a frame,
// assembled from that field and the fields after it. The field that brings
// the file to its end is never examined. The player and the sequence maker's
// report both read through this, so they count the same frames.
#pragma once

#include <string>

#include "link/display.h"
#include "playback/file_look.h"
#include "playback/frame_reader.h"
#include "services/field_reader.h"

namespace ggx {

class FrameSection {
 public:
  explicit FrameSection(FieldReader& fields) : fields_(fields) {}

  /// Reads up to and including the field that opens the frame section; false
  /// when the file ends first. Every field read is shown to `look` when one is given.
  bool open(FileLook* look = nullptr);

  enum class Step {
    PassedOver,  ///< a field that opens no frame
    Frame,       ///< a frame, assembled into the given DisplayFrame
    End,         ///< the file has ended; the field read last was not examined
    CutShort,    ///< the file ended inside a frame; the DisplayFrame holds what was decoded
  };

  /// Reads the next field of the frame section, and the rest of its frame
  /// when it opens one.
  Step next(DisplayFrame& frame);

  /// The field read last by open or next (for a frame, the one that opened it).
  const std::string& field() const { return field_; }

 private:
  FieldReader& fields_;
  std::string field_;
  FrameReader frames_;
};

}  // namespace ggx
