// GLOWGRID sequence files as the sequence maker writes and reads them: a
// header, a field holding "Frames", one line per frame with the frame's lit
// pixels as base64 of 4-byte records (row, 0, column, 0), and a closing line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/display.h"
#include "services/text_source.h"

namespace ggx::seq {

/// Standard base64 with "=" fill.
std::string base64Encode(std::span<const std::uint8_t> bytes);

/// The pixel records of a frame: one per lit pixel, row by row from the top
/// left, each the bytes display row, 0, display column, 0.
std::vector<std::uint8_t> frameRecords(const DisplayFrame& frame);

/// One frame line without its line end: <Frame length="MS">BASE64</Frame>.
std::string frameLine(const DisplayFrame& frame, int frameLengthMs);

/// Appends the frame line to `text`.
void appendFrameLine(std::string& text, const DisplayFrame& frame, int frameLengthMs);
/// The bytes of one frame as a sequence file holds it (four blanks, the frame
/// line, CR LF), from the frame's lit pixels alone: a size known before the
/// frame is made.
std::uint64_t frameBytes(int litPixels, int frameLengthMs);

/// The lines before the first frame line: the XML declaration, `note` (when
/// not empty) as a comment, the GlowGrid start tag naming `frameCount`, and
/// the "<Frames>" line. CR LF line ends.
std::string sequenceHeader(std::size_t frameCount, std::string_view note = {});

/// The lines after the last frame line: "</Frames>" and the GlowGrid end tag.
std::string sequenceFooter();

/// A whole sequence file, CR LF lines. The frames stand between a "<Frames>"
/// line and a "</Frames>" line, so no frame is on the file's last line (the
/// driver never plays a frame there).
std::string sequenceFileText(std::span<const DisplayFrame> frames, int frameLengthMs);

/// A sequence file read back by the driver's own readers, for reports.
struct SequenceContents {
  bool hasFrameSection = false;      ///< a field holding "Frames" was found
  std::vector<DisplayFrame> frames;  ///< the frames the driver plays
  int framesNotPlayed = 0;           ///< a frame opened by the file's last field, which it skips
  bool endsInsideFrame = false;      ///< the file ends inside a frame, which the driver then skips
};

/// Reads sequence text through the driver's field reader and frame section
/// (src/playback/frame_section.h), so the report counts what the driver
/// plays: fields cut at 4096 characters, quoted fields, frames over several
/// lines, and the frame the file's last field would open, which is not played.
SequenceContents readSequenceText(std::string_view text);

/// The same, each frame handed to `onFrame` as it is read instead of
/// gathered: `frames` of the result stays empty.
SequenceContents readSequenceText(std::string_view text,
                                  const std::function<void(const DisplayFrame&)>& onFrame);

/// The same from any source (a file read block by block), each frame handed
/// to `onFrame` as it is read.
SequenceContents readSequence(std::unique_ptr<TextSource> source,
                              const std::function<void(const DisplayFrame&)>& onFrame);

}  // namespace ggx::seq
