// A picture that is built only when it is asked for: ggx-live keeps a
// completed frame's channels and builds its picture only if the line takes
// it, so that the frames a busy line drops cost no picture.
#pragma once

#include "link/display.h"

namespace ggx::live {

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  /// The picture, built now.
  virtual DisplayFrame picture() const = 0;

 protected:
  PictureSource() = default;
  PictureSource(const PictureSource&) = default;
  PictureSource& operator=(const PictureSource&) = default;
};

/// A picture built already.
class BuiltPicture final : public PictureSource {
 public:
  DisplayFrame picture() const override { return frame; }

  DisplayFrame frame;
};

}  // namespace ggx::live
