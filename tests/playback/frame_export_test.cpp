#include "playback/frame_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "playback/sequence_player.h"
#include "playback/sequence_text.h"
#include "support/temp_dir.h"

namespace ggx {
namespace {

using testing::Bytes;
using testing::frameLine;
using testing::frameOf;
using testing::pixelData;
using testing::sequenceText;

class FrameExport : public ::testing::Test {
 protected:
  /// Plays `frames` frames in the export mode; the exit status when the run
  /// ended, else -1.
  int exportFrames(int frames, const std::string& command = "#WAB") {
    std::vector<std::string> lines;
    for (int i = 0; i < frames; ++i) lines.push_back(frameLine(pixelData({{i % 32, i % 96}})));
    dir.write("seq.txt", sequenceText(lines));
    try {
      playSequence(rig.stage, "seq.txt", command);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }

  std::string openedLine(const std::string& name) {
    return "Output file:" + name + " opened OK\r\n";
  }

  testing::ScopedWorkDir dir;
  testing::FakeStage rig;
};

TEST_F(FrameExport, WritesOneRecordPerFrameAndNothingToThePort) {
  EXPECT_EQ(exportFrames(5), -1);
  const std::string file = dir.read("AB.dat");
  ASSERT_EQ(file.size(), 5u * 512u);
  EXPECT_TRUE(rig.port.writes.empty());
  EXPECT_EQ(rig.console.text.find(openedLine("AB.dat")),
            rig.console.text.rfind(openedLine("AB.dat")));
  EXPECT_NE(rig.console.text.find(openedLine("AB.dat")), std::string::npos);
  EXPECT_FALSE(rig.playback.exportState.file);
  // The last record holds the last frame, pixel (4, 4): panel 1 byte 24, sent
  // at offset 100 + 95 - 24.
  EXPECT_EQ(static_cast<std::uint8_t>(file[4 * 512 + 171]), 0x10);
}

TEST_F(FrameExport, TheNameComesFromTheThirdAndFourthCharacters) {
  exportFrames(1, "#WABCD");
  EXPECT_EQ(dir.read("AB.dat").size(), 512u);
  exportFrames(1, "#WX");
  EXPECT_EQ(dir.read("X.dat").size(), 512u);
  exportFrames(1, "#W");
  EXPECT_EQ(dir.read(".dat").size(), 512u);
  EXPECT_NE(rig.console.text.find(openedLine(".dat")), std::string::npos);
}

TEST_F(FrameExport, AnExistingFileIsReplaced) {
  dir.write("AB.dat", std::string(700, 'x'));
  exportFrames(2);
  exportFrames(3);
  EXPECT_EQ(dir.read("AB.dat").size(), 3u * 512u);
}

TEST_F(FrameExport, RecordsHoldAllFourPanelsUnescaped) {
  const Bytes dark = buildExportRecord(DisplayFrame{});
  ASSERT_EQ(dark.size(), 512u);
  const std::pair<std::size_t, std::uint8_t> marks[] = {{0, 0x7E},   {1, 0xA5},   {98, 0x7E},
                                                        {99, 0x8D},  {196, 0x7E}, {197, 0xC5},
                                                        {294, 0x7E}, {295, 0x95}};
  Bytes expected(512, 0);
  for (const auto& [offset, value] : marks) expected[offset] = value;
  EXPECT_EQ(dark, expected);

  DisplayFrame frame;
  frame.panel(1).fill(0xFF);
  frame.panel(2)[0] = 0x7E;
  frame.panel(3)[95] = 0x7D;
  frame.panel(4)[1] = 0x7F;
  const Bytes record = buildExportRecord(frame);
  ASSERT_EQ(record.size(), 512u);
  for (std::size_t i = 100; i < 196; ++i) EXPECT_EQ(record[i], 0xFF) << i;
  EXPECT_EQ(record[2], 0x7D);         // panel 3 byte 95 comes first
  EXPECT_EQ(record[198 + 94], 0x7F);  // panel 4 byte 1
  EXPECT_EQ(record[296 + 95], 0x7E);  // panel 2 byte 0 comes last
  EXPECT_EQ(record[392], 0x00);
}

TEST_F(FrameExport, ExportsTheFrameRecordAsBuilt) {
  rig.settings.panelCount = 1;
  rig.frame = frameOf({{0, 0}, {15, 95}, {16, 0}, {31, 95}});
  exportFrame(rig.stage, "QQ");
  closeExport(rig.stage);
  const std::string file = dir.read("QQ.dat");
  const Bytes record = buildExportRecord(rig.frame);
  EXPECT_EQ(Bytes(file.begin(), file.end()), record);
  closeExport(rig.stage);  // nothing open: nothing happens
}

TEST_F(FrameExport, ANameThatWouldLeaveTheFolderCannotBeOpened) {
  for (const std::string command : {"#W/X", "#WX\\", "#WC:", "#W./"}) {
    rig.console.text.clear();
    rig.console.errors.clear();
    EXPECT_EQ(exportFrames(1, command), 1) << command;
    EXPECT_EQ(rig.console.text.substr(rig.console.text.find("Found Frame Data\r\n") + 18),
              "Output file cannot be opened\r\n<ERR>")
        << command;
    EXPECT_EQ(rig.console.errors, std::string(command).substr(2) +
                                      ".dat: a name in the current folder may not hold / \\ :\n");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // seq.txt alone
}

TEST_F(FrameExport, ANulInTheNameCannotBeOpenedAndTouchesNoOtherFile) {
  // Cut at the NUL, "#WA" and a NUL would name the file "A".
  dir.write("A", "a user's file");
  EXPECT_EQ(exportFrames(1, std::string("#WA\0", 4)), 1);
  EXPECT_TRUE(
      rig.console.text.ends_with("Found Frame Data\r\nOutput file cannot be opened\r\n<ERR>"));
  EXPECT_EQ(dir.read("A"), "a user's file");
}

TEST_F(FrameExport, OnlyARegularFileOtherThanThePlayedOneIsReplaced) {
  namespace fs = std::filesystem;
  dir.write("elsewhere.txt", "a user's file");
  // Each case puts something under the name AB.dat; true when it could.
  const struct {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"an empty folder", [&] { return fs::create_directory(dir.path() / "AB.dat"); }},
      {"a folder with a file in it",
       [&] { return fs::create_directories(dir.path() / "AB.dat" / "inside"); }},
      {"a link to another file",
       [&] {
         std::error_code error;
         fs::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "AB.dat", error);
         return !error;
       }},
      {"a link to nothing",
       [&] {
         std::error_code error;
         fs::create_symlink(dir.path() / "nothing.txt", dir.path() / "AB.dat", error);
         return !error;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / "AB.dat");
    if (!c.make()) continue;  // a system without such links
    rig.console.text.clear();
    EXPECT_EQ(exportFrames(1), 1);
    EXPECT_TRUE(
        rig.console.text.ends_with("Found Frame Data\r\nOutput file cannot be opened\r\n<ERR>"))
        << rig.console.text;
    EXPECT_TRUE(rig.console.errors.ends_with("AB.dat: not a regular file\n")) << rig.console.errors;
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "AB.dat")));  // left as it was
    EXPECT_EQ(dir.read("elsewhere.txt"), "a user's file");
  }
}

TEST_F(FrameExport, TheSequenceBeingPlayedIsNeverItsOwnExportFile) {
  namespace fs = std::filesystem;
  const std::string sequence = sequenceText({frameLine(pixelData({{1, 1}}))});
  // The played file under the export's name, and a second name (hard link) for it.
  dir.write("AB.dat", sequence);
  std::error_code error;
  fs::create_hard_link(dir.path() / "AB.dat", dir.path() / "CD.dat", error);
  for (const char* command : {"#WAB", "#WCD"}) {
    if (std::string(command) == "#WCD" && error) continue;  // no hard links here
    rig.console.text.clear();
    try {
      playSequence(rig.stage, "AB.dat", command);
      ADD_FAILURE() << command << " exported into the file it played";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 1);
    }
    EXPECT_TRUE(
        rig.console.text.ends_with("Found Frame Data\r\nOutput file cannot be opened\r\n<ERR>"))
        << command;
    EXPECT_TRUE(rig.console.errors.ends_with(std::string(command).substr(2) +
                                             ".dat: the sequence file being played\n"))
        << rig.console.errors;
    EXPECT_EQ(dir.read("AB.dat"), sequence) << command;
  }
  // Another name for another file is replaced as usual.
  dir.write("seq.txt", sequence);
  playSequence(rig.stage, "seq.txt", "#WAB");
  EXPECT_EQ(dir.read("AB.dat").size(), 512u);
}

TEST_F(FrameExport, AFailedWriteEndsTheProgram) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device here";
  rig.playback.exportState.openFile = [](const std::string&) {
    return std::fopen("/dev/full", "ab");
  };
  // A few records are held until the playback ends and fail when they are
  // written then; many records fail while the frames are still played.
  for (int frames : {1, 40}) {
    rig.console.text.clear();
    EXPECT_EQ(exportFrames(frames), 1) << frames;
    EXPECT_TRUE(rig.console.text.ends_with(
        "Found Frame Data\r\nOutput file:AB.dat opened OK\r\nOutput file write failed\r\n<ERR>"))
        << rig.console.text;
    EXPECT_TRUE(rig.console.errors.ends_with("AB.dat: No space left on device\n"))
        << rig.console.errors;
    EXPECT_FALSE(rig.playback.exportState.file);
  }
}

}  // namespace
}  // namespace ggx
