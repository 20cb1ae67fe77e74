#include "seq/sequence_file.h"

#include <array>

namespace ggx::seq {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetValue(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Fields of one line: split at commas, leading blanks skipped.
std::vector<std::string_view> lineFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    std::string_view field = line.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::size_t first = field.find_first_not_of(" \t");
    fields.push_back(first == std::string_view::npos ? std::string_view{} : field.substr(first));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Decodes a frame's data into the frame, four characters at a time, as the driver does.
void decodeFrameData(std::string_view data, DisplayFrame& frame) {
  std::array<std::uint8_t, 4> record{};
  std::size_t filled = 0;
  for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
    const std::string_view group = data.substr(at, 4);
    if (group.find('<') != std::string_view::npos) break;
    int k[4];
    for (int i = 0; i < 4; ++i) {
      k[i] = alphabetValue(group[static_cast<std::size_t>(i)]);
      if (k[i] < 0) k[i] = i < 2 ? 63 : 0;
    }
    const std::uint8_t bytes[3] = {
        static_cast<std::uint8_t>((k[0] << 2) | (k[1] >> 4)),
        static_cast<std::uint8_t>(((k[1] & 15) << 4) | (k[2] >> 2)),
        static_cast<std::uint8_t>(((k[2] & 3) << 6) | k[3]),
    };
    for (std::uint8_t byte : bytes) {
      record[filled++] = byte;
      if (filled == record.size()) {
        lightDisplayPixel(frame, record[0], record[2]);
        filled = 0;
      }
    }
  }
}

// The frame text of a field holding "Frame length": its data, from past the start tag
// up to the end of the field (the decoder stops at the closing tag's "<").
std::string_view frameData(std::string_view field) {
  const std::size_t equals = field.find('=');
  const std::size_t from = equals == std::string_view::npos ? 1 : equals + 2;
  const std::size_t close = from < field.size() ? field.find('>', from) : std::string_view::npos;
  return close == std::string_view::npos ? field : field.substr(close + 1);
}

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
  SequenceContents contents;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::size_t next = lineEnd;
    if (next < text.size()) {
      const bool crLf = text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n';
      next += crLf ? 2 : 1;
    }
    const bool lastLine = next >= text.size();
    const std::vector<std::string_view> fields =
        lineFields(text.substr(lineStart, lineEnd - lineStart));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view field = fields[i];
      if (!contents.hasFrameSection) {
        contents.hasFrameSection = field.find("Frames") != std::string_view::npos;
        continue;
      }
      if (field.find("Frame length") == std::string_view::npos) continue;
      // Reading the field that ends the file leaves the file at its end, and
      // the driver then stops before looking at the field.
      if (lastLine && i + 1 == fields.size()) {
        ++contents.framesNotPlayed;
        continue;
      }
      DisplayFrame frame;
      decodeFrameData(frameData(field), frame);
      contents.frames.push_back(frame);
    }
    lineStart = next;
  }
  return contents;
}

}  // namespace ggx::seq
