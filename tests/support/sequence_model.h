// A plain model of how a sequence file is read, for the tests and the fuzz
// targets to hold the product's readers to: slow and obvious on purpose. It
// takes its fields from the product's field reader (tested on its own) and
// does the rest step by step on whole strings with 1-based positions: the
// frame section, each frame's text gathered whole before anything is decoded,
// and the data decoded four characters at a time, byte by byte into records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/display.h"
#include "services/field_reader.h"
#include "services/text_source.h"

namespace ggx::testing::model {

inline bool has(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

/// A character's place in the base64 alphabet, -1 when it is not in it.
inline int base64Value(char c) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

/// Appends the three bytes of a group of up to four characters: a missing or
/// foreign character counts as 63 in the first two places, 0 in the last two.
inline void decodeGroupInto(std::string_view group, std::vector<int>& bytes) {
  int k[4];
  for (std::size_t i = 0; i < 4; ++i) {
    k[i] = i < group.size() ? base64Value(group[i]) : -1;
    if (k[i] < 0) k[i] = i < 2 ? 63 : 0;
  }
  bytes.push_back(k[0] * 4 + k[1] / 16);
  bytes.push_back((k[1] % 16) * 16 + k[2] / 4);
  bytes.push_back((k[2] % 4) * 64 + k[3]);
}

/// The picture the bytes' whole 4-byte records light (row, unused, column,
/// unused); a record off the display or left incomplete lights nothing.
inline DisplayFrame frameOfBytes(const std::vector<int>& bytes) {
  DisplayFrame frame;
  for (std::size_t r = 0; r + 4 <= bytes.size(); r += 4) {
    const int y = bytes[r];
    const int x = bytes[r + 2];
    if (y >= 32 || x >= 96) continue;
    const int panel = (y < 16 ? 1 : 3) + (x < 48 ? 0 : 1);
    const int p = (y % 16) * 48 + x % 48;
    frame.panel(panel)[static_cast<std::size_t>(p / 8)] |= static_cast<std::uint8_t>(1 << (p % 8));
  }
  return frame;
}

/// The four characters at 1-based position `at`, fewer near the end.
inline std::string_view groupAt(std::string_view text, std::size_t at) {
  return at - 1 < text.size() ? text.substr(at - 1, 4) : std::string_view{};
}

/// The 1-based position where the data of a frame text starts: one past the
/// first ">" found from two characters after the first "=" (from the second
/// character when there is no "="), or 1 when there is no such ">".
inline std::size_t dataStart(std::string_view text) {
  const std::size_t equals = text.find('=');
  const std::size_t from = equals == std::string_view::npos ? 1 : equals + 2;  // 0-based
  const std::size_t close = from < text.size() ? text.find('>', from) : std::string_view::npos;
  return close == std::string_view::npos ? 1 : close + 2;
}

/// What has been decoded of a frame text that the end of the file cut off
/// before "/Frame": its whole groups from the data start, up to one holding "<".
inline DisplayFrame partialFrame(std::string_view text) {
  std::vector<int> bytes;
  for (std::size_t at = dataStart(text); groupAt(text, at).size() == 4; at += 4) {
    if (has(groupAt(text, at), "<")) break;
    decodeGroupInto(groupAt(text, at), bytes);
  }
  return frameOfBytes(bytes);
}

struct Frame {
  bool complete = false;  ///< false: the file ended before the frame did
  DisplayFrame frame;     ///< the picture, also what was decoded of a frame cut short
};

/// The frame steps, from the field holding "Frame length". A further field is
/// read only while the file has one: the file's last field may complete a
/// frame, and a frame that needs a field more is cut short.
inline Frame assembleFrame(FieldReader& fields, const std::string& first) {
  Frame result;
  const auto readMore = [&fields](std::string& into) {
    if (fields.atEnd()) return false;
    into = fields.next();
    return true;
  };
  // Gather the frame text: every further field without its first character.
  std::string text = first;
  std::string more;
  while (!has(text, "/Frame")) {
    if (!readMore(more)) {
      result.frame = partialFrame(text);
      return result;
    }
    if (!more.empty()) text.append(more, 1);
  }
  // Decode group by group; a short group moves on to the next field.
  std::vector<int> bytes;
  std::size_t at = dataStart(text);
  while (true) {
    std::string_view group = groupAt(text, at);
    if (has(group, "<")) break;
    if (group.size() < 4) {
      if (!readMore(text)) {
        result.frame = frameOfBytes(bytes);
        return result;
      }
      at = 1;
      group = groupAt(text, at);
      if (has(group, "<")) break;
    }
    decodeGroupInto(group, bytes);
    at += 4;
    if (at > text.size()) {
      if (!readMore(text)) {
        result.frame = frameOfBytes(bytes);
        return result;
      }
      at = 1;
    }
  }
  result.complete = true;
  result.frame = frameOfBytes(bytes);
  return result;
}

struct Playback {
  bool frameSection = false;            ///< a field holding "Frames" was examined
  std::vector<DisplayFrame> presented;  ///< the frames handed to the mode, in order
  DisplayFrame last;                    ///< the DisplayFrame as the playback leaves it
  bool cutShort = false;                ///< the file ended inside a frame
  bool lastFieldOpensFrame = false;     ///< the field that ended the file holds "Frame length"
};

/// A whole playback of `file` from the DisplayFrame `before`. With a mode that
/// is not recognised the first frame is assembled and nothing is presented.
inline Playback playback(const std::string& file, bool modeRecognised,
                         const DisplayFrame& before = {}) {
  Playback result;
  result.last = before;
  FieldReader fields(std::make_unique<MemorySource>(file));
  // Between frames every read is followed by the end-of-file test: the field
  // that brings the file to its end is not looked at.
  std::string field;
  const auto read = [&] {
    field = fields.next();
    return !fields.atEnd();
  };
  do {
    if (!read()) return result;
  } while (!has(field, "Frames"));
  result.frameSection = true;

  while (read()) {
    if (!has(field, "Frame length")) continue;
    const Frame frame = assembleFrame(fields, field);
    result.last = frame.frame;
    if (!frame.complete) {
      result.cutShort = true;
      return result;
    }
    if (!modeRecognised) return result;
    result.presented.push_back(frame.frame);
  }
  result.lastFieldOpensFrame = has(field, "Frame length");
  return result;
}

}  // namespace ggx::testing::model
