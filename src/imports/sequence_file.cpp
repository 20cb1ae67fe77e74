#include "imports/sequence_file.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "playback/frame_section.h"
#include "services/field_reader.h"
#include "services/text_source.h"

namespace ggx::seq {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const unsigned chunk = (unsigned{bytes[i]} << 16) |
                           (left > 1 ? unsigned{bytes[i + 1]} << 8 : 0u) |
                           (left > 2 ? unsigned{bytes[i + 2]} : 0u);
    text += kAlphabet[(chunk >> 18) & 63];
    text += kAlphabet[(chunk >> 12) & 63];
    text += left > 1 ? kAlphabet[(chunk >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[chunk & 63] : '=';
  }
  return text;
}

std::vector<std::uint8_t> frameRecords(const DisplayFrame& frame) {
  std::vector<std::uint8_t> records;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) {
      const auto at = locatePixel(y, x);
      if (!testPixel(frame.panel(at->panel), at->row, at->column)) continue;
      records.insert(records.end(),
                     {static_cast<std::uint8_t>(y), 0, static_cast<std::uint8_t>(x), 0});
    }
  }
  return records;
}

std::string frameLine(const DisplayFrame& frame, int frameLengthMs) {
  return "<Frame length=\"" + std::to_string(frameLengthMs) + "\">" +
         base64Encode(frameRecords(frame)) + "</Frame>";
}

std::uint64_t frameBytes(int litPixels, int frameLengthMs) {
  constexpr std::uint64_t kAround = std::string_view("    <Frame length=\"\"></Frame>\r\n").size();
  const std::uint64_t recordBytes = 4 * static_cast<std::uint64_t>(litPixels);
  return kAround + std::to_string(frameLengthMs).size() + (recordBytes + 2) / 3 * 4;
}

std::string sequenceHeader(std::size_t frameCount, std::string_view note) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  if (!note.empty()) {
    // Kept out of the comment: what could end it, a field or a line.
    std::string kept;
    for (const char c : note) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || c == '<' || c == '>' || c == ',') continue;
      if (c == '-' && !kept.empty() && kept.back() == '-') continue;
      kept += c;
    }
    text += "<!-- " + kept + " -->\r\n";
  }
  return text + "<GlowGrid columns=\"96\" rows=\"32\" frameCount=\"" + std::to_string(frameCount) +
         "\">\r\n  <Frames>\r\n";
}

std::string sequenceFooter() {
  return "  </Frames>\r\n</GlowGrid>\r\n";
}

std::string sequenceFileText(std::span<const DisplayFrame> frames, int frameLengthMs) {
  std::string text = sequenceHeader(frames.size());
  for (const DisplayFrame& frame : frames)
    text += "    " + frameLine(frame, frameLengthMs) + "\r\n";
  return text + sequenceFooter();
}

SequenceContents readSequenceText(std::string_view text) {
  std::vector<DisplayFrame> frames;
  SequenceContents contents =
      readSequenceText(text, [&](const DisplayFrame& frame) { frames.push_back(frame); });
  contents.frames = std::move(frames);
  return contents;
}

SequenceContents readSequenceText(std::string_view text,
                                  const std::function<void(const DisplayFrame&)>& onFrame) {
  return readSequence(std::make_unique<MemorySource>(std::string(text)), onFrame);
}

SequenceContents readSequence(std::unique_ptr<TextSource> source,
                              const std::function<void(const DisplayFrame&)>& onFrame) {
  SequenceContents contents;
  FieldReader fields(std::move(source));
  FrameSection section(fields);
  contents.hasFrameSection = section.open();
  if (!contents.hasFrameSection) return contents;
  DisplayFrame frame;
  while (true) {
    switch (section.next(frame)) {
      case FrameSection::Step::PassedOver:
        break;
      case FrameSection::Step::Frame:
        onFrame(frame);
        break;
      case FrameSection::Step::End:
        // The field that ended the file is never examined, frame or not.
        if (section.field().find("Frame length") != std::string::npos) ++contents.framesNotPlayed;
        return contents;
      case FrameSection::Step::CutShort:
        contents.endsInsideFrame = true;
        return contents;
    }
  }
}

}  // namespace ggx::seq
