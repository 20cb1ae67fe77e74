#include "imports/sequence_file.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "playback/frame_section.h"
#include "services/field_reader.h"
#include "services/text_source.h"

namespace ggx::seq {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: three bytes are two look-ups.
constexpr std::array<std::array<char, 2>, 4096> makePairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return pairs;
}
constexpr std::array<std::array<char, 2>, 4096> kPairs = makePairs();

void appendBase64(std::string& text, std::span<const std::uint8_t> bytes) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t start = text.size();
  text.resize(start + (bytes.size() + 2) / 3 * 4);
  char* out = text.data() + start;
  const std::uint8_t* in = bytes.data();
  for (std::size_t i = 0; i < whole; ++i, in += 3, out += 4) {
    const unsigned chunk = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    std::memcpy(out, kPairs[chunk >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[chunk & 0xFFF].data(), 2);
  }
  const std::size_t left = bytes.size() - whole * 3;
  if (left == 0) return;
  const unsigned chunk = (unsigned{in[0]} << 16) | (left > 1 ? unsigned{in[1]} << 8 : 0u);
  out[0] = kAlphabet[(chunk >> 18) & 63];
  out[1] = kAlphabet[(chunk >> 12) & 63];
  out[2] = left > 1 ? kAlphabet[(chunk >> 6) & 63] : '=';
  out[3] = '=';
}

/// Writes the records of the frame's lit pixels, found from the set bits, at
/// `out` (room for 3072); returns the bytes written.
std::size_t writeRecords(std::uint8_t* out, const DisplayFrame& frame) {
  std::uint8_t* const start = out;
  for (int y = 0; y < kDisplayRows; ++y) {
    // A display row is a row of the left panel, then the same row of the right one.
    for (int half = 0; half < 2; ++half) {
      const PanelBitmap& bitmap =
          frame.panels[static_cast<std::size_t>(half + (y >= kPanelRows ? 2 : 0))];
      const std::size_t first = static_cast<std::size_t>(y % kPanelRows) * kBytesPerPanelRow;
      for (std::size_t b = 0; b < kBytesPerPanelRow; ++b) {
        for (unsigned byte = bitmap[first + b]; byte != 0; byte &= byte - 1) {
          out[0] = static_cast<std::uint8_t>(y);
          out[1] = 0;
          out[2] = static_cast<std::uint8_t>(half * kPanelColumns + static_cast<int>(b) * 8 +
                                             std::countr_zero(byte));
          out[3] = 0;
          out += 4;
        }
      }
    }
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  appendBase64(text, bytes);
  return text;
}

std::vector<std::uint8_t> frameRecords(const DisplayFrame& frame) {
  std::vector<std::uint8_t> records(4 * static_cast<std::size_t>(kDisplayRows * kDisplayColumns));
  records.resize(writeRecords(records.data(), frame));
  return records;
}

std::string frameLine(const DisplayFrame& frame, int frameLengthMs) {
  std::string line;
  appendFrameLine(line, frame, frameLengthMs);
  return line;
}

void appendFrameLine(std::string& text, const DisplayFrame& frame, int frameLengthMs) {
  // At most 3072 records; on the stack, so a frame allocates nothing here.
  std::array<std::uint8_t, 4 * kDisplayRows * kDisplayColumns> records;
  const std::size_t count = writeRecords(records.data(), frame);
  text += "<Frame length=\"";
  text += std::to_string(frameLengthMs);
  text += "\">";
  appendBase64(text, std::span(records).first(count));
  text += "</Frame>";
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
