#include "playback/frame_section.h"

#include <string_view>

namespace ggx {
namespace {

bool contains(std::string_view field, std::string_view marker) {
  return field.find(marker) != std::string_view::npos;
}

}  // namespace

bool FrameSection::open(FileLook* look) {
  // Every read is followed by the end-of-file test: the field that brings the
  // file to its end is not examined.
  while (true) {
    fields_.next(field_);
    if (look != nullptr) look->see(field_);
    if (fields_.atEnd()) return false;
    if (contains(field_, "Frames")) return true;
  }
}

FrameSection::Step FrameSection::next(DisplayFrame& frame) {
  fields_.next(field_);
  if (fields_.atEnd()) return Step::End;
  if (!contains(field_, "Frame length")) return Step::PassedOver;
  return frames_.assemble(fields_, field_, frame) ? Step::Frame : Step::CutShort;
}

}  // namespace ggx
