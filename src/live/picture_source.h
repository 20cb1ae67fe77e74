// A picture that is built only when it is asked for: ggx-live keeps a
// completed frame's channels and builds its picture only if the line takes
// it, so that the frames a busy line drops cost no picture. Its version tells
// a source that changed from one offered again as it was (a sender that
// sends the same frame over and over).
#pragma once

#include <cstdint>

#include "link/display.h"

namespace ggx::live {

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  /// The picture, built now.
  virtual DisplayFrame picture() const = 0;
  /// Changes whenever the picture may have: at the same version the source
  /// gives the same picture.
  virtual std::uint64_t version() const = 0;

 protected:
  PictureSource() = default;
  PictureSource(const PictureSource&) = default;
  PictureSource& operator=(const PictureSource&) = default;
};

/// A picture built already; every picture set is a new version.
class BuiltPicture final : public PictureSource {
 public:
  DisplayFrame picture() const override { return frame_; }
  std::uint64_t version() const override { return version_; }
  void set(const DisplayFrame& frame) {
    frame_ = frame;
    ++version_;
  }

 private:
  DisplayFrame frame_;
  std::uint64_t version_ = 0;
};

}  // namespace ggx::live
