// The output side of the Windows files layer, which ggx-seq writes through:
// where a name leads, files made beside a target and put in its place (over
// a file that exists, which rename() refuses on Windows), and temporary
// files that leave nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>

#include "platform/files.h"

namespace ggx {
namespace {

namespace fs = std::filesystem;

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("ggx-files-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string at(const std::string& name) const { return (folder / name).string(); }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

  fs::path folder;
};

TEST_F(Win32FilesTest, AnOutputNameLeadsToANewFileAFileAFolderOrADevice) {
  write(at("old.seq"), "x");
  fs::create_directories(folder / "shows");
  EXPECT_EQ(lookUpOutput(at("new.seq")).kind, OutputKind::Missing);
  const OutputPlace file = lookUpOutput(at("old.seq"));
  EXPECT_EQ(file.kind, OutputKind::File);
  EXPECT_EQ(file.file, at("old.seq"));
  EXPECT_EQ(lookUpOutput(at("shows")).kind, OutputKind::Folder);
  EXPECT_EQ(lookUpOutput("NUL").kind, OutputKind::Stream);
}

TEST_F(Win32FilesTest, AFileMadeBesideATargetTakesItsPlaceOverTheOldOne) {
  const std::string target = at("show.seq");
  write(target, "the sequence made last time");
  std::string first;
  std::string second;
  std::FILE* a = createFileBeside(target, "ggx-seq.", std::nullopt, first);
  std::FILE* b = createFileBeside(target, "ggx-seq.", std::nullopt, second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(at("ggx-seq."), 0), 0u) << first;
  // Bytes as they are: no CR comes before the LF.
  ASSERT_GE(std::fputs("new\n", a), 0);
  std::fclose(a);
  std::fclose(b);
  ASSERT_TRUE(replaceFile(first, target));
  EXPECT_EQ(read(target), "new\n");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(removeFile(second));
}

TEST_F(Win32FilesTest, ATemporaryFileIsReadBackAndLeavesNothingBehind) {
  const auto count = [] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
      n += entry.path().filename().string().rfind("ggx-", 0) == 0 &&
           entry.path().filename().string().rfind("ggx-files-test-", 0) != 0;
    }
    return n;
  };
  const int before = count();
  {
    std::unique_ptr<TemporaryFile> temporary = TemporaryFile::create();
    ASSERT_NE(temporary, nullptr);
    ASSERT_GE(std::fputs("GIF89a\r\n", temporary->writer()), 0);
    ASSERT_EQ(std::fflush(temporary->writer()), 0);
    const std::string back{std::istreambuf_iterator<char>(temporary->reader()), {}};
    EXPECT_EQ(back, "GIF89a\r\n");
  }
  EXPECT_EQ(count(), before);
}

}  // namespace
}  // namespace ggx
