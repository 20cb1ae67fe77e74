#include "playback/frame_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(GGX_PORTABLE)
#include <emmintrin.h>
#define GGX_DECODER_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// SSSE3 is not part of the x86-64 baseline: its path is compiled for it alone
// and taken only when the processor says it has it.
#include <tmmintrin.h>
#define GGX_DECODER_SSSE3 1
#endif
#endif

namespace ggx {
namespace {

constexpr std::uint8_t kForeign = 0xFF;  ///< not in the alphabet
constexpr std::uint8_t kDataEnd = 0xFE;  ///< "<", the start of the closing tag

// Both markers have the high bit set, so one test on the four values of a
// group tells whether it needs a second look.
constexpr std::array<std::uint8_t, 256> makeValueTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& value : table) value = kForeign;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  table[static_cast<unsigned char>('<')] = kDataEnd;
  return table;
}

constexpr std::array<std::uint8_t, 256> kValue = makeValueTable();

std::uint8_t valueOf(char c) {
  return kValue[static_cast<unsigned char>(c)];
}

// A foreign character counts as all bits set in the first two places and as
// no bits in the last two.
std::uint8_t leadingValue(std::uint8_t v) {
  return (v & 0x80) ? 0x3F : v;
}
std::uint8_t trailingValue(std::uint8_t v) {
  return (v & 0x80) ? 0 : v;
}

std::array<std::uint8_t, 3> combine(std::uint8_t k1, std::uint8_t k2, std::uint8_t k3,
                                    std::uint8_t k4) {
  return {static_cast<std::uint8_t>((k1 << 2) | (k2 >> 4)),
          static_cast<std::uint8_t>(((k2 & 0x0F) << 4) | (k3 >> 2)),
          static_cast<std::uint8_t>(((k3 & 0x03) << 6) | k4)};
}

/// Puts the 24 bits of a group of four characters into `bits`; returns
/// non-zero when any of them is not an alphabet character.
inline std::uint32_t groupBits(const char* group, std::uint32_t& bits) {
  const std::uint32_t k1 = valueOf(group[0]), k2 = valueOf(group[1]), k3 = valueOf(group[2]),
                      k4 = valueOf(group[3]);
  bits = (k1 << 18) | (k2 << 12) | (k3 << 6) | k4;
  return (k1 | k2 | k3 | k4) & 0x80;
}

/// Puts the 24 bits of each of the four groups of sixteen characters into
/// `bits`; false when any character is not an alphabet character.
inline bool portableBlockBits(const char* block, std::uint32_t (&bits)[4]) {
  return (groupBits(block, bits[0]) | groupBits(block + 4, bits[1]) |
          groupBits(block + 8, bits[2]) | groupBits(block + 12, bits[3])) == 0;
}

#ifdef GGX_DECODER_SSE2
inline bool sse2BlockBits(const char* block, std::uint32_t (&bits)[4]) {
  // All sixteen at once: each character's class (capital, small, digit, "+",
  // "/") gives the offset from the character to its value.
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const auto within = [&c](char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const __m128i capital = within('A', 'Z');
  const __m128i small = within('a', 'z');
  const __m128i digit = within('0', '9');
  const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
  const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
  const __m128i known =
      _mm_or_si128(_mm_or_si128(capital, small), _mm_or_si128(digit, _mm_or_si128(plus, slash)));
  if (_mm_movemask_epi8(known) != 0xFFFF) return false;
  __m128i offset = _mm_and_si128(capital, _mm_set1_epi8(static_cast<char>(-'A')));
  offset = _mm_or_si128(offset, _mm_and_si128(small, _mm_set1_epi8(static_cast<char>(26 - 'a'))));
  offset = _mm_or_si128(offset, _mm_and_si128(digit, _mm_set1_epi8(static_cast<char>(52 - '0'))));
  offset = _mm_or_si128(offset, _mm_and_si128(plus, _mm_set1_epi8(static_cast<char>(62 - '+'))));
  offset = _mm_or_si128(offset, _mm_and_si128(slash, _mm_set1_epi8(static_cast<char>(63 - '/'))));
  const __m128i values = _mm_add_epi8(c, offset);
  // Two 6-bit values to 12 bits in every 16-bit lane, then two of those to a
  // group's 24 bits in every 32-bit lane (the lanes are little-endian).
  const __m128i pairs = _mm_or_si128(
      _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 6), _mm_srli_epi16(values, 8));
  const __m128i groups = _mm_or_si128(
      _mm_slli_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)), 12), _mm_srli_epi32(pairs, 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bits), groups);
  return true;
}
#endif

#ifdef GGX_DECODER_SSSE3
__attribute__((target("ssse3"))) inline bool ssse3BlockBits(const char* block, __m128i& groups) {
  // A character's low and high halves each pick a set of classes; the
  // character is in the alphabet when the two sets have none in common.
  // The high half (with "/" told apart from "+") then picks the offset
  // from the character to its value.
  const __m128i lowClasses = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i highClasses = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i halfMask = _mm_set1_epi8(0x2F);
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i high = _mm_and_si128(_mm_srli_epi32(c, 4), halfMask);
  const __m128i low = _mm_and_si128(c, halfMask);
  const __m128i common =
      _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(common, _mm_setzero_si128())) != 0xFFFF) return false;
  const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
  const __m128i values = _mm_add_epi8(c, _mm_shuffle_epi8(offsets, _mm_add_epi8(slash, high)));
  // Pairs of 6-bit values to 12 bits, pairs of those to a group's 24 bits.
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return true;
}

/// The display bits of a block's three records, in the first three 16-bit
/// lanes; a record off the display gets the dropped bit. The groups' bytes
/// lie little-endian in their lanes, so record 1 is bytes 2 (row) and 0
/// (column), record 2 bytes 5 and 10, record 3 bytes 8 and 13.
__attribute__((target("ssse3"))) inline __m128i ssse3RecordBits(__m128i groups) {
  constexpr char kNone = static_cast<char>(0x80);
  const __m128i rows =
      _mm_shuffle_epi8(groups, _mm_setr_epi8(2, kNone, 5, kNone, 8, kNone, kNone, kNone, kNone,
                                             kNone, kNone, kNone, kNone, kNone, kNone, kNone));
  const __m128i columns =
      _mm_shuffle_epi8(groups, _mm_setr_epi8(0, kNone, 10, kNone, 13, kNone, kNone, kNone, kNone,
                                             kNone, kNone, kNone, kNone, kNone, kNone, kNone));
  // row * 48 + column, plus 768 for the lower panels (two panels on, 16
  // rows back) and 720 for the right ones (a panel on, 48 columns back).
  const __m128i lower = _mm_cmpgt_epi16(rows, _mm_set1_epi16(kPanelRows - 1));
  const __m128i right = _mm_cmpgt_epi16(columns, _mm_set1_epi16(kPanelColumns - 1));
  __m128i bits = _mm_add_epi16(_mm_mullo_epi16(rows, _mm_set1_epi16(kPanelColumns)), columns);
  bits = _mm_add_epi16(bits, _mm_and_si128(lower, _mm_set1_epi16(kPanelBytes * 8)));
  bits = _mm_add_epi16(bits, _mm_and_si128(right, _mm_set1_epi16(kPanelBytes * 8 - kPanelColumns)));
  const __m128i on = _mm_and_si128(_mm_cmpgt_epi16(_mm_set1_epi16(kDisplayRows), rows),
                                   _mm_cmpgt_epi16(_mm_set1_epi16(kDisplayColumns), columns));
  return _mm_or_si128(_mm_and_si128(on, bits),
                      _mm_andnot_si128(on, _mm_set1_epi16(kDisplayRows * kDisplayColumns)));
}
#endif

/// Lights the pixel of a record, on the group by group path.
inline void lightRecord(std::array<PanelBitmap, kPanelCount>& panels, unsigned row,
                        unsigned column) {
  if (row >= kDisplayRows || column >= kDisplayColumns) return;
  const bool right = column >= kPanelColumns;
  const bool bottom = row >= kPanelRows;
  const unsigned p = (row % kPanelRows) * kPanelColumns + column - (right ? kPanelColumns : 0);
  PanelBitmap& bitmap = panels[(right ? 1u : 0u) + (bottom ? 2u : 0u)];
  bitmap[p >> 3] = static_cast<std::uint8_t>(bitmap[p >> 3] | (1u << (p & 7)));
}

// A record's bit in the display's bytes is the sum of its row's part and its
// column's; a row or column off the display has a part so large that the sum
// passes the display's last bit, whatever the other part, and is then taken
// to the word that is dropped.
constexpr unsigned kOffDisplay = 4096;
constexpr unsigned kDroppedBit = kDisplayRows * kDisplayColumns;

constexpr std::array<std::uint16_t, 256> makeRowBits() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned row = 0; row < table.size(); ++row) {
    table[row] = static_cast<std::uint16_t>(row < kDisplayRows
                                                ? (row >= kPanelRows ? 2u * kPanelBytes * 8 : 0u) +
                                                      (row % kPanelRows) * kPanelColumns
                                                : kOffDisplay);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> makeColumnBits() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned column = 0; column < table.size(); ++column) {
    table[column] = static_cast<std::uint16_t>(
        column < kDisplayColumns
            ? (column >= kPanelColumns ? kPanelBytes * 8 + column - kPanelColumns : column)
            : kOffDisplay);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kRowBits = makeRowBits();
constexpr std::array<std::uint16_t, 256> kColumnBits = makeColumnBits();

inline void setBit(std::uint64_t* words, unsigned bit) {
  words[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

inline void setRecordBit(std::uint64_t* words, unsigned row, unsigned column) {
  setBit(words, std::min(unsigned{kRowBits[row]} + kColumnBits[column], kDroppedBit));
}

/// Sixteen characters at a set of four groups' start are twelve bytes, three
/// whole records: (b0, b2), (b4, b6), (b8, b10).
inline void setBlockRecords(std::uint64_t* words, const std::uint32_t (&bits)[4]) {
  const std::uint32_t g0 = bits[0], g1 = bits[1], g2 = bits[2], g3 = bits[3];
  setRecordBit(words, g0 >> 16, g0 & 0xFF);
  setRecordBit(words, (g1 >> 8) & 0xFF, g2 >> 16);
  setRecordBit(words, g2 & 0xFF, (g3 >> 8) & 0xFF);
}

// One loop for each path, so that each block's decoding is inlined into it.
const char* portableBlocks(const char* p, const char* end, std::uint64_t* words) {
  std::uint32_t bits[4];
  for (; end - p >= 16 && portableBlockBits(p, bits); p += 16) setBlockRecords(words, bits);
  return p;
}

#ifdef GGX_DECODER_SSE2
const char* sse2Blocks(const char* p, const char* end, std::uint64_t* words) {
  std::uint32_t bits[4];
  for (; end - p >= 16 && sse2BlockBits(p, bits); p += 16) setBlockRecords(words, bits);
  return p;
}
#endif

#ifdef GGX_DECODER_SSSE3
__attribute__((target("ssse3"))) const char* ssse3Blocks(const char* p, const char* end,
                                                         std::uint64_t* words) {
  __m128i groups;
  for (; end - p >= 16 && ssse3BlockBits(p, groups); p += 16) {
    const __m128i bits = ssse3RecordBits(groups);
    setBit(words, static_cast<unsigned>(_mm_extract_epi16(bits, 0)));
    setBit(words, static_cast<unsigned>(_mm_extract_epi16(bits, 1)));
    setBit(words, static_cast<unsigned>(_mm_extract_epi16(bits, 2)));
  }
  return p;
}
#endif

using BlockLoop = const char* (*)(const char*, const char*, std::uint64_t*);

BlockPath fastestBlockPath() {
  static const BlockPath fastest = availableBlockPaths().back();
  return fastest;
}

BlockLoop loopFor(BlockPath path) {
  switch (path) {
#ifdef GGX_DECODER_SSSE3
    case BlockPath::Ssse3:
      return ssse3Blocks;
#endif
#ifdef GGX_DECODER_SSE2
    case BlockPath::Sse2:
      return sse2Blocks;
#endif
    default:
      return portableBlocks;
  }
}

}  // namespace

std::array<std::uint8_t, 3> decodeGroup(std::string_view group) {
  std::uint8_t v[4] = {kForeign, kForeign, kForeign, kForeign};
  for (std::size_t i = 0; i < 4 && i < group.size(); ++i) v[i] = valueOf(group[i]);
  return combine(leadingValue(v[0]), leadingValue(v[1]), trailingValue(v[2]), trailingValue(v[3]));
}

void FrameDecoder::restart() {
  frame_.clear();
  words_.fill(0);
  wordsPending_ = false;
  pending_ = 0;
  endedShort_ = true;
  phase_ = 0;
  row_ = 0;
  column_ = 0;
  ended_ = false;
}

void FrameDecoder::light(std::uint8_t row, std::uint8_t column) {
  lightRecord(frame_.panels, row, column);
}

void FrameDecoder::feed(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  // Four groups give twelve bytes, exactly three records; the phase says
  // where this group's three bytes fall among them.
  switch (phase_) {
    case 0:  // record 1: row, unused, column
      row_ = a;
      column_ = c;
      break;
    case 1:  // record 1 ends; record 2: row, unused
      light(row_, column_);
      row_ = b;
      break;
    case 2:  // record 2: column, end; record 3: row
      column_ = a;
      light(row_, column_);
      row_ = c;
      break;
    default:  // record 3: unused, column, end
      column_ = b;
      light(row_, column_);
      break;
  }
  phase_ = (phase_ + 1) & 3u;
}

void FrameDecoder::decodeWholeGroup(const char* group) {
  std::uint8_t k1 = valueOf(group[0]);
  std::uint8_t k2 = valueOf(group[1]);
  std::uint8_t k3 = valueOf(group[2]);
  std::uint8_t k4 = valueOf(group[3]);
  if ((k1 | k2 | k3 | k4) & 0x80) {
    if (k1 == kDataEnd || k2 == kDataEnd || k3 == kDataEnd || k4 == kDataEnd) {
      ended_ = true;
      return;
    }
    k1 = leadingValue(k1);
    k2 = leadingValue(k2);
    k3 = trailingValue(k3);
    k4 = trailingValue(k4);
  }
  const auto bytes = combine(k1, k2, k3, k4);
  feed(bytes[0], bytes[1], bytes[2]);
}

std::vector<BlockPath> availableBlockPaths() {
  std::vector<BlockPath> paths{BlockPath::Portable};
#ifdef GGX_DECODER_SSE2
  paths.push_back(BlockPath::Sse2);
#endif
#ifdef GGX_DECODER_SSSE3
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) paths.push_back(BlockPath::Ssse3);
#endif
  return paths;
}

FrameDecoder::FrameDecoder() : FrameDecoder(fastestBlockPath()) {}

FrameDecoder::FrameDecoder(BlockPath path) : blockLoop_(loopFor(path)) {}

const char* FrameDecoder::takeBlocks(const char* p, const char* end) {
  // A block holding anything but alphabet characters is left to the group
  // by group path.
  const char* const blocksEnd = blockLoop_(p, end, words_.data());
  if (blocksEnd != p) wordsPending_ = true;
  return blocksEnd;
}

void FrameDecoder::mergeWords() const {
  // A word holds eight bytes of one panel (twelve words a panel).
  constexpr std::size_t kWordsPerPanel = kPanelBytes / 8;
  for (std::size_t w = 0; w < kDisplayWords; ++w) {
    const std::uint64_t word = words_[w];
    if (word == 0) continue;
    std::uint8_t* bytes = &frame_.panels[w / kWordsPerPanel][(w % kWordsPerPanel) * 8];
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t held = 0;
      std::memcpy(&held, bytes, 8);
      held |= word;
      std::memcpy(bytes, &held, 8);
    } else {
      for (std::size_t k = 0; k < 8; ++k) {
        bytes[k] = static_cast<std::uint8_t>(bytes[k] | (word >> (8 * k)));
      }
    }
  }
  words_.fill(0);
  wordsPending_ = false;
}

bool FrameDecoder::take(std::string_view text) {
  if (ended_) return true;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (pending_ > 0) {
    while (pending_ < 4 && p < end && !keep(*p++)) {
    }
    if (ended_) return true;
    if (pending_ == 4) {
      pending_ = 0;
      decodeWholeGroup(group_.data());
      if (ended_) return true;
    }
  }
  while (true) {
    if (phase_ == 0) p = takeBlocks(p, end);
    if (end - p < 4) break;
    decodeWholeGroup(p);
    p += 4;
    if (ended_) return true;
  }
  while (p < end) {
    if (keep(*p++)) return true;
  }
  if (!text.empty()) endedShort_ = pending_ > 0;
  return false;
}

bool FrameDecoder::keep(char c) {
  // An unfinished group that already holds "<" ends the data whatever follows.
  if (c == '<') {
    ended_ = true;
    return true;
  }
  group_[pending_++] = c;
  return false;
}

bool FrameDecoder::takeShortGroup(std::string_view text) {
  if (text.find('<') != std::string_view::npos) {
    ended_ = true;
    return true;
  }
  const auto bytes = decodeGroup(text);
  feed(bytes[0], bytes[1], bytes[2]);
  return false;
}

bool FrameDecoder::takeNextField(std::string_view field) {
  if (ended_) return true;
  pending_ = 0;
  if (endedShort_) {
    if (takeShortGroup(field.substr(0, 4))) return true;
    // The group used the field up: the field after it starts afresh.
    endedShort_ = false;
    if (field.size() <= 4) return false;
    field.remove_prefix(4);
  }
  // An empty field gives no character: its first group is the short one.
  endedShort_ = true;
  return take(field);
}

}  // namespace ggx
