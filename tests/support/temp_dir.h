// A fresh temporary folder that a test works in: created and entered in the
// constructor, left and removed in the destructor.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ggx::testing {

class ScopedWorkDir {
 public:
  ScopedWorkDir() : previous_(std::filesystem::current_path()), path_(makeUniqueDir()) {
    std::filesystem::current_path(path_);
  }
  ~ScopedWorkDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// Creates a folder of a name no other test run holds (portable mkdtemp).
  static std::filesystem::path makeUniqueDir() {
    std::random_device random;
    while (true) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("ggx-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) return candidate;
    }
  }

  /// Writes a file in the folder, bytes as given.
  void write(const std::string& name, const std::string& contents) const {
    std::ofstream(path_ / name, std::ios::binary) << contents;
  }

  std::string read(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace ggx::testing
