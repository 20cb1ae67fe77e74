// The terminal key decoder: bytes as a terminal sends them, split into key
// presses. The input is the bytes and, from its first byte, where the reads
// that deliver them are cut. Every key is some of the bytes, none is empty or
// longer than any key a terminal sends, nothing is lost or taken twice, and
// bytes that arrive in several reads give the keys they give in one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/posix/key_sequence.h"

namespace {

using ggx::Key;
using ggx::fuzz::check;

constexpr std::size_t kLongestKey = 16;

/// Checks one split of `bytes` and gives back its keys.
std::vector<Key> checkedSplit(std::string_view bytes, bool complete) {
  const ggx::SplitKeys split = ggx::splitKeys(bytes, complete);
  check(split.used <= bytes.size(), "no more bytes are used than there are");
  std::string joined;
  for (const Key& key : split.keys) {
    check(!key.empty(), "a key is at least one byte");
    check(key.size() <= kLongestKey, "a key is no longer than any key a terminal sends");
    joined += key;
  }
  check(joined == bytes.substr(0, split.used), "the keys are the bytes used, in order");
  if (complete) check(split.used == bytes.size(), "complete input is used up");
  check(bytes.size() - split.used < kLongestKey, "only the start of one key is held back");
  return split.keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned step = data[0] % 8 + 1;  // bytes per read
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<Key> whole = checkedSplit(bytes, true);

  // The same bytes in reads of `step` bytes: a key cut by a read waits for
  // the rest, and the input's end completes what is left.
  std::vector<Key> sliced;
  std::string pending;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    pending += bytes.substr(at, step);
    const ggx::SplitKeys split = ggx::splitKeys(pending, false);
    checkedSplit(pending, false);
    sliced.insert(sliced.end(), split.keys.begin(), split.keys.end());
    pending.erase(0, split.used);
  }
  const std::vector<Key> last = checkedSplit(pending, true);
  sliced.insert(sliced.end(), last.begin(), last.end());
  check(sliced == whole, "keys read in pieces are the keys read at once");
  return 0;
}
