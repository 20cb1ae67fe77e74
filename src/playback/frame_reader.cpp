#include "playback/frame_reader.h"

#include <algorithm>

namespace ggx {
namespace {

constexpr std::string_view kFrameEnd = "/Frame";

}  // namespace

bool FrameReader::endsFrame(std::string_view piece) {
  // "/Frame" may straddle two pieces: look at the end of the text so far
  // joined to the start of the piece, then at the piece itself.
  const std::size_t keep = kFrameEnd.size() - 1;
  std::string seam = tail_;
  seam.append(piece.substr(0, keep));
  const bool found =
      seam.find(kFrameEnd) != std::string::npos || piece.find(kFrameEnd) != std::string_view::npos;
  if (piece.size() >= keep) {
    tail_.assign(piece.substr(piece.size() - keep));
  } else {
    tail_.append(piece);
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }
  return found;
}

void FrameReader::gather(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    if (!tagClosed_) {
      const std::size_t at = gathered_ + i + 1;
      const char c = piece[i++];
      if (equalsAt_ == 0 && c == '=') {
        equalsAt_ = at;
      } else if (c == '>' && at >= (equalsAt_ == 0 ? 2 : equalsAt_ + 2)) {
        tagClosed_ = true;
      }
      continue;
    }
    std::size_t stop = piece.size();
    if (equalsAt_ == 0) stop = std::min(stop, piece.find('=', i));
    afterTag_.take(piece.substr(i, stop - i));
    i = stop;
    if (i < piece.size()) {
      // The text's first "=" comes after the ">" taken for the end of the
      // start tag, so the tag ends at a later ">": decode afresh from there.
      equalsAt_ = gathered_ + i + 1;
      ++i;
      tagClosed_ = false;
      afterTag_.restart();
    }
  }
  gathered_ += piece.size();
  // The data from the text's start is the answer only while the start tag
  // may still be open. Once an "=" and the ">" after it are known the tag
  // cannot move again, and the text is decoded once instead of twice.
  if (!tagFixed()) fromStart_.take(piece);
}

bool FrameReader::assemble(FieldReader& fields, std::string_view firstField, DisplayFrame& frame) {
  fromStart_.restart();
  afterTag_.restart();
  tail_.clear();
  gathered_ = 0;
  equalsAt_ = 0;
  tagClosed_ = false;

  // A further field is read only while the file has one: the field that
  // brings the file to its end still counts, so a frame whose last field is
  // the file's last is whole, and a frame that needs more is cut short.
  bool complete = endsFrame(firstField);
  gather(firstField);
  while (!complete) {
    if (fields.atEnd()) {
      frame = (tagClosed_ ? afterTag_ : fromStart_).frame();
      return false;
    }
    fields.next(field_);
    std::string_view piece = field_;
    if (!piece.empty()) piece.remove_prefix(1);
    complete = endsFrame(piece);
    gather(piece);
  }

  // The data runs on into further fields until a group holds "<".
  FrameDecoder& data = tagClosed_ ? afterTag_ : fromStart_;
  while (!data.ended() && !fields.atEnd()) {
    fields.next(field_);
    data.takeNextField(field_);
  }
  frame = data.frame();
  return data.ended();
}

}  // namespace ggx
