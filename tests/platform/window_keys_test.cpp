// The key queue between a preview window's thread and the program.
#include "platform/window_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ggx {
namespace {

std::deque<Key> collected(WindowKeys& keys) {
  std::deque<Key> out;
  keys.collect(out);
  return out;
}

TEST(WindowKeys, TheUsersCloseIsOneEscapeAfterTheKeysAndNothingComesAfterIt) {
  WindowKeys keys;
  keys.add({"a", "\x1b[A"});
  keys.close(true);
  keys.close(true);
  keys.add({"b"});
  EXPECT_TRUE(keys.closed());
  EXPECT_TRUE(keys.await());
  EXPECT_EQ(collected(keys), (std::deque<Key>{"a", "\x1b[A", "\x1b"}));
  // Closed and empty: a wait returns at once, with nothing.
  EXPECT_FALSE(keys.await());
}

TEST(WindowKeys, TheProgramsCloseLeavesNoKeyButEndsAWait) {
  WindowKeys keys;
  std::thread closer([&keys] { keys.close(false); });
  EXPECT_FALSE(keys.await());
  closer.join();
  EXPECT_TRUE(collected(keys).empty());
}

TEST(WindowKeys, UnreadKeysBeyondTheLimitDropTheOldest) {
  WindowKeys keys;
  for (std::size_t i = 0; i < WindowKeys::kLimit + 2; ++i) keys.add({std::to_string(i)});
  const std::deque<Key> kept = collected(keys);
  ASSERT_EQ(kept.size(), WindowKeys::kLimit);
  EXPECT_EQ(kept.front(), "2");
  EXPECT_EQ(kept.back(), std::to_string(WindowKeys::kLimit + 1));
}

}  // namespace
}  // namespace ggx
