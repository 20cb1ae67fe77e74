// One frame of a sequence file's frame section. The frame text runs from the
// field holding "Frame length" on, through further fields each taken without
// its first character, until it holds "/Frame". The data starts behind the
// first ">" found from two characters after the text's first "=" (or from its
// second character when it has no "="; at its first character when no such
// ">" exists) and ends at a group holding "<", reading further fields when
// the frame text runs out first.
//
// The text is decoded as it arrives, piece by piece, so memory stays one
// field long however long the frame: since the text's first "=" decides where
// the data starts, the data is decoded both from the start of the text and
// from behind the start tag known so far, and the right one is kept.
#pragma once

#include <string>
#include <string_view>

#include "link/display.h"
#include "playback/frame_decoder.h"
#include "services/field_reader.h"

namespace ggx {

class FrameReader {
 public:
  /// Assembles the frame whose text begins with `firstField` into `frame`
  /// (cleared first), reading further fields from `fields` as the frame needs
  /// them. Returns false when the frame needs a further field and the file
  /// has none left; `frame` then holds what was decoded so far. The file's
  /// last field may complete a frame.
  bool assemble(FieldReader& fields, std::string_view firstField, DisplayFrame& frame);

 private:
  /// Adds a piece to the frame text: finds the start tag and decodes.
  void gather(std::string_view piece);
  /// True when the frame text, with `piece` added, holds "/Frame".
  bool endsFrame(std::string_view piece);
  /// True once the start tag's end can no longer move: both its "=" and the
  /// ">" after it have been found.
  bool tagFixed() const { return tagClosed_ && equalsAt_ != 0; }

  std::string field_;
  std::string tail_;          ///< the last characters of the frame text, for "/Frame" across pieces
  std::size_t gathered_ = 0;  ///< characters of frame text before the current piece
  std::size_t equalsAt_ = 0;  ///< 1-based place of the text's first "=", 0 while none
  bool tagClosed_ = false;    ///< the ">" that ends the start tag has been found
  FrameDecoder fromStart_;    ///< the data taken from the first character of the text
  FrameDecoder afterTag_;     ///< the data taken from behind the start tag
};

}  // namespace ggx
