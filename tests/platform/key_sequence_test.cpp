#include "platform/posix/key_sequence.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ggx {
namespace {

struct SplitCase {
  std::string input;
  std::vector<Key> keys;
  std::size_t used;
};

TEST(SplitKeys, EachKeyPressIsOneKey) {
  const std::vector<SplitCase> cases = {
      {"ab\r", {"a", "b", "\r"}, 3},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"}, 12},
      {"\x1bOP\x1bOQ", {"\x1bOP", "\x1bOQ"}, 6},                  // F1, F2 (application mode)
      {"\x1b[15~x", {"\x1b[15~", "x"}, 6},                        // F5
      {"\x1b[1;5C", {"\x1b[1;5C"}, 6},                            // Ctrl+Right
      {"\x1b[[A\x1b[[E", {"\x1b[[A", "\x1b[[E"}, 8},              // Linux console F1, F5
      {"\x1bx\x1b\x1b[A", {"\x1bx", "\x1b", "\x1b[A"}, 6},        // Alt+x, Escape, Up
      {"\xc3\xa9\xe2\x82\xac", {"\xc3\xa9", "\xe2\x82\xac"}, 5},  // two UTF-8 characters
      {std::string("\x03\x7f\0", 3), {"\x03", "\x7f", std::string(1, '\0')}, 3},
      {"\x1b[1\x01", {"\x1b[1", "\x01"}, 4},  // a sequence broken off by a control byte
      {"\xc3z", {"\xc3", "z"}, 2},            // a UTF-8 lead byte without its follower
      {"\xff", {"\xff"}, 1},
  };
  for (const SplitCase& c : cases) {
    const SplitKeys split = splitKeys(c.input, false);
    EXPECT_EQ(split.keys, c.keys) << testing::PrintToString(c.input);
    EXPECT_EQ(split.used, c.used) << testing::PrintToString(c.input);
  }
}

TEST(SplitKeys, AKeyCutOffAtTheEndWaitsForItsRest) {
  for (const std::string tail :
       {"\x1b", "\x1b[", "\x1b[1", "\x1b[15", "\x1bO", "\x1b[[", "\xe2\x82"}) {
    const std::string input = "q" + tail;
    const SplitKeys waiting = splitKeys(input, false);
    EXPECT_EQ(waiting.keys, std::vector<Key>{"q"}) << testing::PrintToString(tail);
    EXPECT_EQ(waiting.used, 1u) << testing::PrintToString(tail);

    // Once no more is coming, what arrived is one key: a lone ESC is Escape.
    const SplitKeys done = splitKeys(input, true);
    EXPECT_EQ(done.keys, (std::vector<Key>{"q", tail})) << testing::PrintToString(tail);
    EXPECT_EQ(done.used, input.size()) << testing::PrintToString(tail);
  }
}

TEST(SplitKeys, AnEndlessSequenceDoesNotHoldBackWhatFollows) {
  const std::string junk = "\x1b[" + std::string(40, '1');
  const SplitKeys split = splitKeys(junk + "A", false);
  ASSERT_GE(split.keys.size(), 2u);
  EXPECT_LE(split.keys.front().size(), 16u);
  std::string joined;
  for (const Key& key : split.keys) joined += key;
  EXPECT_EQ(joined, junk + "A");
}

}  // namespace
}  // namespace ggx
