/*
 * Checks two bounded readers at the edge of their limits: input exactly as long as the bound comes
 * back whole, while input one byte over it is refused, with an outcome for a FILE and with a null
 * copy and a message for a stream.
 */
#include "imports/bounded_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <sstream>

namespace ggx::seq {
namespace {

TEST(BoundedInput, TextIsReadUpToItsBoundAndNoFurther) {
  const std::string text(70000, 'x');  // more than one block of reading
  for (const auto& [most, outcome] : {std::pair{text.size(), ReadOutcome::Read},
                                      std::pair{text.size() - 1, ReadOutcome::TooLong}}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    // Writing left the position at the end, and C requires a reposition between writing and
    // reading the same stream.
    std::rewind(file);
    std::string read;
    EXPECT_EQ(readAtMost(file, most, read), outcome) << most;
    // What `read` holds after TooLong is deliberately not pinned down.
    if (outcome == ReadOutcome::Read) {
      EXPECT_EQ(read, text);
    }
    std::fclose(file);
  }
}

TEST(BoundedInput, APipesCopyReadsBackWholeOrIsRefused) {
  const std::string bytes(200000, 'g');
  std::istringstream whole(bytes);
  std::string problem;
  const std::unique_ptr<TemporaryFile> copy = rewindableCopy(whole, bytes.size(), problem);
  ASSERT_TRUE(copy) << problem;
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy->reader()), {}), bytes);

  // The first copy used up `whole`, so the refusal needs a fresh stream.
  std::istringstream larger(bytes);
  EXPECT_FALSE(rewindableCopy(larger, bytes.size() - 1, problem));
  EXPECT_EQ(problem,
            "more than 199999 bytes from a pipe, more than is copied to read it twice; give it as "
            "a file");
}

}  // namespace
}  // namespace ggx::seq
