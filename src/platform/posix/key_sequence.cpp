#include "platform/posix/key_sequence.h"

namespace ggx {
namespace {

constexpr unsigned char kEscape = 0x1b;
// No key sends more; longer runs are noise, and holding them back would let
// a stream of junk keep every key behind it waiting.
constexpr std::size_t kLongestSequence = 16;

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

/// The length of the key starting at bytes[0], or 0 when the input ends
/// before the key does.
std::size_t keyLength(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::size_t size = bytes.size();
  const unsigned char first = at(0);

  if (first == kEscape) {
    if (size < 2) return 0;
    const unsigned char kind = at(1);
    if (kind == kEscape) return 1;             // Escape pressed, and something else begins
    if (kind != '[' && kind != 'O') return 2;  // Alt chord
    std::size_t i = 2;
    // The Linux console's F1 to F5 are "ESC [ [ A" to "ESC [ [ E".
    if (kind == '[' && i < size && at(i) == '[') {
      return i + 1 < size ? i + 2 : 0;
    }
    // Parameters (digits, ';' and the like), then for "ESC [" intermediates,
    // then one final byte from '@' to '~'.
    while (i < size && inRange(at(i), 0x30, 0x3f)) ++i;
    if (kind == '[') {
      while (i < size && inRange(at(i), 0x20, 0x2f)) ++i;
    }
    if (i >= kLongestSequence) return kLongestSequence;
    if (i == size) return 0;
    // A byte that cannot end a sequence leaves the bytes so far as one key.
    return inRange(at(i), 0x40, 0x7e) ? i + 1 : i;
  }

  std::size_t utf8Length = 1;
  if (inRange(first, 0xc2, 0xdf)) utf8Length = 2;
  if (inRange(first, 0xe0, 0xef)) utf8Length = 3;
  if (inRange(first, 0xf0, 0xf4)) utf8Length = 4;
  for (std::size_t i = 1; i < utf8Length; ++i) {
    if (i == size) return 0;
    if (!inRange(at(i), 0x80, 0xbf)) return i;
  }
  return utf8Length;
}

}  // namespace

SplitKeys splitKeys(std::string_view bytes, bool complete) {
  SplitKeys split;
  while (split.used < bytes.size()) {
    const std::string_view rest = bytes.substr(split.used);
    std::size_t length = keyLength(rest);
    if (length == 0) {
      if (!complete) break;
      length = rest.size();
    }
    split.keys.emplace_back(rest.substr(0, length));
    split.used += length;
  }
  return split;
}

}  // namespace ggx
