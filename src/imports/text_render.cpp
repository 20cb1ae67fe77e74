#include "imports/text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imports/sequence_file.h"

namespace ggx::seq {
namespace {

// The longest picture drawn: more than an hour of text at a column a frame.
constexpr std::int64_t kMaxTextPixels = 1'000'000;

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte < 0x80         ? 0
                : (byte >> 5) == 6  ? 1
                : (byte >> 4) == 14 ? 2
                : (byte >> 3) == 30 ? 3
                                    : -1;
    char32_t code = extra == 0   ? byte
                    : extra == 1 ? byte & 0x1F
                    : extra == 2 ? byte & 0x0F
                                 : byte & 0x07;
    bool good = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; good && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      good = (next >> 6) == 2;
      code = (code << 6) | (next & 0x3F);
    }
    if (!good) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += code;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// The text's lines, tabs as blanks, carriage returns and trailing empty lines dropped.
std::vector<std::u32string> splitLines(const std::u32string& text) {
  std::vector<std::u32string> lines(1);
  for (const char32_t c : text) {
    if (c == U'\n') {
      lines.emplace_back();
    } else if (c == U'\t') {
      lines.back() += U' ';
    } else if (c != U'\r') {
      lines.back() += c;
    }
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// The most memory FreeType may take for one font: a hostile bitmap font of a
// few megabytes declares glyph bitmaps that would take gigabytes, all
// allocated as the font is opened.
constexpr std::size_t kMostFontMemory = std::size_t{64} << 20;

// FreeType's allocations, counted against kMostFontMemory. FreeType tells the
// old size of a block it reallocates but not of one it frees, so each block
// carries its size in front of it.
struct FontMemory {
  FT_MemoryRec_ record{};
  std::size_t used = 0;
  bool refused = false;
};

constexpr std::size_t kBlockHead = alignof(std::max_align_t);

FontMemory& memoryOf(FT_Memory memory) {
  return *static_cast<FontMemory*>(memory->user);
}

void* allocateBlock(FontMemory& memory, void* old, std::size_t oldSize, std::size_t size) {
  if (size > kMostFontMemory - (memory.used - oldSize)) {
    memory.refused = true;
    return nullptr;
  }
  char* block = static_cast<char*>(std::realloc(old, size + kBlockHead));
  if (block == nullptr) return nullptr;
  memory.used = memory.used - oldSize + size;
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHead;
}

extern "C" void* fontAlloc(FT_Memory memory, long size) {
  return allocateBlock(memoryOf(memory), nullptr, 0, static_cast<std::size_t>(size));
}

extern "C" void fontFree(FT_Memory memory, void* block) {
  if (block == nullptr) return;
  char* start = static_cast<char*>(block) - kBlockHead;
  std::size_t size = 0;
  std::memcpy(&size, start, sizeof size);
  memoryOf(memory).used -= size;
  std::free(start);
}

extern "C" void* fontRealloc(FT_Memory memory, long, long size, void* block) {
  if (block == nullptr) return fontAlloc(memory, size);
  char* start = static_cast<char*>(block) - kBlockHead;
  std::size_t oldSize = 0;
  std::memcpy(&oldSize, start, sizeof oldSize);
  return allocateBlock(memoryOf(memory), start, oldSize, static_cast<std::size_t>(size));
}

struct LibraryCloser {
  void operator()(FT_Library library) const { FT_Done_Library(library); }
};
struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Where a line's glyphs fall: rows from the font's ascender (the baseline at
// `ascender`) down past its descender, columns by advance.
struct LineBox {
  int width = 0;
  int height = 0;
  int ascender = 0;
};

// The largest glyph drawn, a side in pixels: a damaged or hostile font can
// describe outlines of any size, and the rasteriser allocates what it is told.
constexpr FT_Pos kMaxGlyphSide = 4096;

// The characters without a glyph a warning names; a text of many more says "and others".
constexpr std::size_t kMissingNamed = 16;

std::string fontTooBig(const std::string& fontPath) {
  return "the font " + fontPath + " needs more than " + std::to_string(kMostFontMemory >> 20) +
         " MB to be read: it is too big or damaged";
}

std::string tooLong() {
  return "the text is too long (more than " + std::to_string(kMaxTextPixels) + " pixels)";
}

// The kerning between a glyph and the one before it, in whole pixels; 0 where
// the font has none or either glyph is missing.
FT_Pos kerningBetween(FT_Face face, FT_UInt previous, FT_UInt glyph) {
  if (!FT_HAS_KERNING(face) || previous == 0 || glyph == 0) return 0;
  FT_Vector delta{};
  FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta);
  return delta.x >> 6;
}

// Notes a character the font has no glyph for, once.
void noteMissing(FT_UInt glyph, char32_t c, std::u32string& missing) {
  // One past the characters a warning names, so it can say there were more.
  if (missing.size() > kMissingNamed) return;
  if (glyph == 0 && c >= U' ' && missing.find(c) == std::u32string::npos) missing += c;
}

std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// "U+1F384", as character tables name code points.
std::string codePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Measures a line from the advances, before anything is drawn; notes the
// characters the font lacks.
std::string measureLine(FT_Face face, const std::u32string& line, LineBox& box,
                        std::u32string& missing) {
  box.ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  const std::int64_t height = std::int64_t{box.ascender} + descender;
  if (height > kMaxTextPixels) return tooLong();
  box.height = static_cast<int>(std::max<std::int64_t>(height, 1));
  std::int64_t width = 0;
  FT_UInt previous = 0;
  for (const char32_t c : line) {
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    noteMissing(glyph, c, missing);
    width += kerningBetween(face, previous, glyph);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) continue;
    width += face->glyph->advance.x >> 6;
    previous = glyph;
    if (width > kMaxTextPixels) return tooLong();
  }
  box.width = static_cast<int>(std::max<std::int64_t>(width, 1));
  return {};
}

// Draws a line glyph by glyph, handing each inked pixel inside its box to
// `ink` as (row, column) of the box. Nothing is allocated but each glyph's
// own bitmap, which is bounded first.
template <typename Ink>
std::string drawLine(FT_Face face, const std::u32string& line, const LineBox& box, Ink ink) {
  int pen = 0;
  FT_UInt previous = 0;
  for (const char32_t c : line) {
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    pen += static_cast<int>(kerningBetween(face, previous, glyph));
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->metrics.width > (kMaxGlyphSide << 6) || slot->metrics.height > (kMaxGlyphSide << 6)) {
      return "the font's glyphs are larger than " + std::to_string(kMaxGlyphSide) +
             " pixels at this size";
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
      continue;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const std::int64_t y = std::int64_t{box.ascender} - slot->bitmap_top + row;
      if (y < 0 || y >= box.height) continue;
      const unsigned char* bits = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                            ? ((bits[column / 8] >> (7 - column % 8)) & 1) != 0
                            : bits[column] >= 128;
        const std::int64_t x = std::int64_t{pen} + slot->bitmap_left + column;
        if (on && x >= 0 && x < box.width) ink(static_cast<int>(y), static_cast<int>(x));
      }
    }
    pen += static_cast<int>(slot->advance.x >> 6);
    previous = glyph;
  }
  return {};
}

// Lights a picture pixel; those outside the picture are cut off.
void light(TextPicture& picture, int y, int x) {
  if (y < 0 || y >= picture.height || x < 0 || x >= picture.width) return;
  picture.lit[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
              static_cast<std::size_t>(x)] = 1;
}

// Cuts the blank columns (or rows) off both ends, so that a scroll starts
// with the first inked column entering and ends with the last one leaving.
void trimToInk(TextPicture& picture, bool columns) {
  const int length = columns ? picture.width : picture.height;
  int first = length;
  int last = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!picture.at(y, x)) continue;
      const int at = columns ? x : y;
      first = std::min(first, at);
      last = std::max(last, at);
    }
  }
  if (last < 0) return;  // nothing inked: left as it is
  TextPicture trimmed;
  trimmed.width = columns ? last - first + 1 : picture.width;
  trimmed.height = columns ? picture.height : last - first + 1;
  trimmed.lit.assign(
      static_cast<std::size_t>(trimmed.width) * static_cast<std::size_t>(trimmed.height), 0);
  for (int y = 0; y < trimmed.height; ++y) {
    for (int x = 0; x < trimmed.width; ++x) {
      if (picture.at(columns ? y : y + first, columns ? x + first : x)) {
        trimmed.lit[static_cast<std::size_t>(y) * static_cast<std::size_t>(trimmed.width) +
                    static_cast<std::size_t>(x)] = 1;
      }
    }
  }
  picture = std::move(trimmed);
}

}  // namespace

bool parseScrollDirection(std::string_view text, ScrollDirection& direction) {
  const std::pair<std::string_view, ScrollDirection> names[] = {
      {"left", ScrollDirection::Left}, {"right", ScrollDirection::Right},
      {"up", ScrollDirection::Up},     {"down", ScrollDirection::Down},
      {"none", ScrollDirection::None},
  };
  for (const auto& [name, each] : names) {
    if (name == text) {
      direction = each;
      return true;
    }
  }
  return false;
}

std::string drawText(std::string_view utf8, const std::string& fontPath, int pixelSize,
                     bool stacked, TextPicture& picture, const DrawingArea& area) {
  // Declared first, so that it outlives the library and the face that use it.
  FontMemory memory;
  memory.record = {&memory, fontAlloc, fontFree, fontRealloc};
  FT_Library rawLibrary = nullptr;
  if (FT_New_Library(&memory.record, &rawLibrary) != 0) return "cannot start the font rasteriser";
  const std::unique_ptr<FT_LibraryRec_, LibraryCloser> library(rawLibrary);
  FT_Add_Default_Modules(library.get());
  FT_Set_Default_Properties(library.get());
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), fontPath.c_str(), 0, &rawFace) != 0) {
    if (memory.refused) return fontTooBig(fontPath);
    return "cannot read the font " + fontPath;
  }
  const std::unique_ptr<FT_FaceRec_, FaceCloser> face(rawFace);
  if (FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    return "the font " + fontPath + " has no size " + std::to_string(pixelSize);
  }

  std::vector<std::u32string> lines = splitLines(decodeUtf8(utf8));
  if (!stacked) {
    std::u32string joined;
    for (const std::u32string& line : lines) {
      if (!joined.empty() && !line.empty()) joined += U"   ";
      joined += line;
    }
    lines.assign(1, joined);
  }
  // Every size is known, and bounded, before a picture is allocated.
  const int lineHeight = std::max(static_cast<int>((face->size->metrics.height + 63) >> 6), 1);
  const std::int64_t height =
      static_cast<std::int64_t>(lineHeight) * static_cast<std::int64_t>(lines.size());
  if (stacked && height > kMaxTextPixels) return tooLong();
  std::vector<LineBox> boxes(lines.size());
  std::u32string missing;
  int widest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::string problem = measureLine(face.get(), lines[i], boxes[i], missing);
        !problem.empty()) {
      return problem;
    }
    widest = std::max(widest, boxes[i].width);
  }
  // A glyph FreeType could not load for want of memory would be left out unsaid.
  if (memory.refused) return fontTooBig(fontPath);

  if (!stacked) {
    const LineBox& box = boxes.front();
    // The ink's rows first, so that the ink is centred between top and bottom.
    int first = box.height;
    int last = 0;
    if (std::string problem = drawLine(face.get(), lines.front(), box,
                                       [&](int y, int) {
                                         first = std::min(first, y);
                                         last = std::max(last, y + 1);
                                       });
        !problem.empty()) {
      return problem;
    }
    if (first >= last) {
      first = 0;
      last = box.height;
    }
    picture.width = box.width;
    picture.height = area.rows;
    picture.lit.assign(
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(area.rows), 0);
    const int top = (area.rows - (last - first)) / 2 - first;
    drawLine(face.get(), lines.front(), box, [&](int y, int x) { light(picture, top + y, x); });
    trimToInk(picture, true);
    picture.neededWidth = widest;
    picture.neededHeight = last - first;
    picture.missing = std::move(missing);
    return {};
  }
  picture.width = area.columns;
  picture.height = static_cast<int>(height);
  picture.lit.assign(
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineBox& box = boxes[i];
    const int top = static_cast<int>(i) * lineHeight + (lineHeight - box.height) / 2;
    const int left = (area.columns - box.width) / 2;
    if (std::string problem = drawLine(face.get(), lines[i], box,
                                       [&](int y, int x) { light(picture, top + y, left + x); });
        !problem.empty()) {
      return problem;
    }
  }
  trimToInk(picture, false);
  picture.neededWidth = widest;
  picture.neededHeight = picture.height;
  picture.missing = std::move(missing);
  return {};
}

std::vector<std::string> textWarnings(const TextPicture& picture, ScrollDirection direction,
                                      const DrawingArea& area) {
  std::vector<std::string> warnings;
  if (!picture.missing.empty()) {
    std::string names;
    for (const char32_t c : picture.missing.substr(0, kMissingNamed)) {
      if (!names.empty()) names += ", ";
      // Controls (DEL, C1) by their code point alone: they are not sent to a terminal.
      names += (c >= 0x7F && c < 0xA0) ? codePoint(c) : encodeUtf8(c) + " (" + codePoint(c) + ")";
    }
    if (picture.missing.size() > kMissingNamed) names += " and others";
    warnings.push_back("the font has no glyph for " + names + "; drawn as boxes");
  }
  const bool acrossScrolls =
      direction == ScrollDirection::Left || direction == ScrollDirection::Right;
  const bool downScrolls = direction == ScrollDirection::Up || direction == ScrollDirection::Down;
  const std::string shown = area.whole() ? "the display has " : "the panels in use have ";
  if (!acrossScrolls && picture.neededWidth > area.columns) {
    warnings.push_back("the text needs " + std::to_string(picture.neededWidth) + " columns, " +
                       shown + std::to_string(area.columns) +
                       "; it is clipped (--direction left or right scrolls it whole)");
  }
  if (!downScrolls && picture.neededHeight > area.rows) {
    warnings.push_back("the text needs " + std::to_string(picture.neededHeight) + " rows, " +
                       shown + std::to_string(area.rows) +
                       "; it is clipped (a smaller --size fits it)");
  }
  return warnings;
}

namespace {

// The picture's top-left corner on the display, frame by frame, handed to
// `at` (which returns false to stop): the one rule for both the frames and
// their count.
template <typename At>
void scrollPositions(const TextPicture& picture, ScrollDirection direction, int speed,
                     int standingFrames, const DrawingArea& area, At at) {
  const int columns = area.columns;
  const int rows = area.rows;
  const int centredTop = (rows - picture.height) / 2;
  const int centredLeft = (columns - picture.width) / 2;
  speed = std::max(speed, 1);
  // The first frame shows the picture's first `speed` columns (or rows), or
  // as many as the display has: a step longer than the display would start
  // the picture past it, and a short one would then never be seen.
  const int across = std::min(speed, columns);
  const int down = std::min(speed, rows);
  switch (direction) {
    case ScrollDirection::Left:
      for (int left = columns - across; left > -picture.width; left -= speed) {
        if (!at(0, left)) return;
      }
      break;
    case ScrollDirection::Right:
      for (int left = across - picture.width; left < columns; left += speed) {
        if (!at(0, left)) return;
      }
      break;
    case ScrollDirection::Up:
      for (int top = rows - down; top > -picture.height; top -= speed) {
        if (!at(top, 0)) return;
      }
      break;
    case ScrollDirection::Down:
      for (int top = down - picture.height; top < rows; top += speed) {
        if (!at(top, 0)) return;
      }
      break;
    case ScrollDirection::None:
      for (int i = 0; i < standingFrames; ++i) {
        if (!at(picture.height > rows ? 0 : centredTop, centredLeft)) return;
      }
      break;
  }
}

}  // namespace

std::int64_t scrollFrameCount(const TextPicture& picture, ScrollDirection direction, int speed,
                              int standingFrames, const DrawingArea& area) {
  std::int64_t count = 0;
  scrollPositions(picture, direction, speed, standingFrames, area, [&](int, int) {
    ++count;
    return true;
  });
  return count;
}

std::uint64_t scrollBytes(const TextPicture& picture, ScrollDirection direction, int speed,
                          int standingFrames, int frameLengthMs, const DrawingArea& area) {
  // Sideways the area's rows of the picture show, up and down its columns:
  // the lit pixels of a frame are the sums of the columns (or rows) in the
  // area, from running sums.
  const bool sideways = direction == ScrollDirection::Left || direction == ScrollDirection::Right;
  const int length = sideways ? picture.width : picture.height;
  std::vector<std::int64_t> before(static_cast<std::size_t>(length) + 1, 0);
  for (int i = 0; i < length; ++i) {
    std::int64_t lit = 0;
    // Only the area's rows (or columns) of the picture reach the display.
    const int across = sideways ? std::min(picture.height, area.rows)
                                : std::min(picture.width, area.columns);
    for (int k = 0; k < across; ++k) lit += sideways ? picture.at(k, i) : picture.at(i, k);
    before[static_cast<std::size_t>(i) + 1] = before[static_cast<std::size_t>(i)] + lit;
  }
  const auto shown = [&](int start, int size) {
    const int first = std::clamp(start, 0, length);
    const int end = std::clamp(start + size, 0, length);
    return before[static_cast<std::size_t>(end)] - before[static_cast<std::size_t>(first)];
  };
  std::uint64_t bytes = 0;
  scrollPositions(picture, direction, speed, standingFrames, area, [&](int top, int left) {
    std::int64_t lit = 0;
    if (sideways) {
      lit = shown(-left, area.columns);
    } else if (direction != ScrollDirection::None) {
      lit = shown(-top, area.rows);
    } else {
      for (int y = 0; y < area.rows; ++y) {
        for (int x = 0; x < area.columns; ++x) lit += picture.at(y - top, x - left);
      }
    }
    bytes += frameBytes(static_cast<int>(lit), frameLengthMs);
    // Standing text is one frame over and over.
    return direction != ScrollDirection::None;
  });
  if (direction == ScrollDirection::None) bytes *= static_cast<std::uint64_t>(standingFrames);
  return bytes;
}

void scrollFrames(const TextPicture& picture, ScrollDirection direction, int speed,
                  int standingFrames, const std::function<bool(const DisplayFrame&)>& onFrame,
                  const DrawingArea& area) {
  scrollPositions(picture, direction, speed, standingFrames, area, [&](int top, int left) {
    // The area with the picture's top-left corner at display (top, left).
    DisplayFrame frame;
    for (int y = 0; y < area.rows; ++y) {
      for (int x = 0; x < area.columns; ++x) {
        if (picture.at(y - top, x - left)) lightDisplayPixel(frame, y, x);
      }
    }
    return onFrame(frame);
  });
}

}  // namespace ggx::seq
