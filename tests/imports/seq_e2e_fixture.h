// ggx-seq run as a program in a folder of its own, and what that folder holds
// afterwards: the end-to-end tests of the imports share it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace ggx::testing {

class SeqE2eTest : public ::testing::Test {
 protected:
  // A ceiling, not a timing: a sanitizer build runs the long cases many times slower.
  ChildResult seq(std::vector<std::string> args, const std::string& input = {}) {
    return runChild(programPath("ggx-seq").string(), args, dir.path(), input, 300);
  }

  /// The names in the folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  /// A bound on a child's peak memory, in kilobytes. Under an emulator its own
  /// memory counts with the program's, and AddressSanitizer adds its own to
  /// every allocation, so no bound holds in either.
  static long memoryBound(long kilobytes) {
#ifdef __SANITIZE_ADDRESS__
    constexpr bool kAddressSanitizer = true;
#else
    constexpr bool kAddressSanitizer = false;
#endif
    return underEmulator() || kAddressSanitizer ? std::numeric_limits<long>::max() : kilobytes;
  }

  TempDir dir;
};

}  // namespace ggx::testing
