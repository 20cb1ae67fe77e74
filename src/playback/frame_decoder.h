// Frame data: base64 groups of four characters, each decoded to three bytes,
// and the byte stream cut into 4-byte pixel records (row, unused, column,
// unused) that light the pixels of a DisplayFrame. Decoding works on the text
// in place, a group at a time, and allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "link/display.h"

namespace ggx {

/// The three bytes of one group of up to four characters, high bits first. A
/// character outside the base64 alphabet ("=", a foreign character, one
/// missing from a short group) has all six bits set in the first two places
/// and none in the last two.
std::array<std::uint8_t, 3> decodeGroup(std::string_view group);

/// How whole sets of four groups (sixteen alphabet characters) are decoded:
/// a character at a time, sixteen at a time by their class (SSE2), or by
/// table look-ups inside the register (SSSE3). The results are the same; the
/// fastest the processor has is taken at run time.
enum class BlockPath { Portable, Sse2, Ssse3 };

/// The paths this build and this processor can take, the fastest last.
std::vector<BlockPath> availableBlockPaths();

/// Decodes the data of one frame into a DisplayFrame of its own. Text may
/// arrive in pieces: a group left unfinished at the end of one piece is
/// completed by the next. A group that holds "<" ends the data. The bytes are
/// cut into records across group and piece boundaries; each complete record
/// lights its pixel, and a record off the display lights nothing.
class FrameDecoder {
 public:
  /// A decoder on the fastest path there is.
  FrameDecoder();
  /// A decoder on a path of availableBlockPaths(), for comparing them.
  explicit FrameDecoder(BlockPath path);

  /// Starts a frame afresh: a dark frame, no record begun, no group begun,
  /// no character taken.
  void restart();

  /// Takes the characters of `text` in groups of four, the next piece of
  /// the same text. Returns true once the data has ended ("<" met); the rest
  /// of the text is then left unread.
  bool take(std::string_view text);

  /// Takes the next field, once the text taken so far has run out; the
  /// field's groups are counted from its first character. When that text
  /// ended inside a group, or gave no character at all, the unfinished group
  /// is dropped and the field's first four characters (however few) are
  /// decoded as one group; then the rest of the field is taken. When it
  /// ended with a whole group, the field is taken as it is. The record begun
  /// is kept either way. Returns true once the data has ended.
  bool takeNextField(std::string_view field);

  bool ended() const { return ended_; }

  const DisplayFrame& frame() const {
    if (wordsPending_) mergeWords();
    return frame_;
  }

 private:
  void decodeWholeGroup(const char* group);
  /// Decodes whole sets of four groups at `p` while they hold only alphabet
  /// characters; the phase must be 0. Returns where they end.
  const char* takeBlocks(const char* p, const char* end);
  /// Adds a character to the unfinished group; true when it is "<" (the data ends).
  bool keep(char c);
  /// Decodes `text` (at most four characters) as one group, however short;
  /// true when it holds "<" (and then decodes nothing).
  bool takeShortGroup(std::string_view text);
  void feed(std::uint8_t a, std::uint8_t b, std::uint8_t c);
  void light(std::uint8_t row, std::uint8_t column);
  /// Adds the block path's words to the frame and clears them.
  void mergeWords() const;

  /// Word 48 of words_: records off the display land there and are dropped.
  static constexpr std::size_t kDisplayWords = 48;

  mutable DisplayFrame frame_{};
  /// The pixels the block path lit, 64 to a word in the order of the
  /// display's bytes (panel 1's first), and a last word for records off the
  /// display: setting a bit is then one or into a word, without a branch.
  mutable std::array<std::uint64_t, kDisplayWords + 1> words_{};
  mutable bool wordsPending_ = false;
  /// Decodes whole blocks from `p` on, setting their records' bits in the
  /// words; returns where the blocks end.
  const char* (*blockLoop_)(const char* p, const char* end, std::uint64_t* words);
  std::array<char, 4> group_{};
  std::size_t pending_ = 0;
  /// The text taken last ended inside a group, or gave no character: the
  /// next field then begins with a group taken however short.
  bool endedShort_ = true;
  /// Place of the next group within a set of four groups (three records).
  unsigned phase_ = 0;
  std::uint8_t row_ = 0;
  std::uint8_t column_ = 0;
  bool ended_ = false;
};

}  // namespace ggx
