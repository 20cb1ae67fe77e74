// No data lost on export, end to end: a finished export holds exactly the
// records of the frames played, and an export that runs out of disk says so.
#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "faults/fault_helpers.h"

namespace ggx::testing {
namespace {

/// The export record of a frame, worked out from its pixels: panels 3, 1, 4
/// and 2, each as the marker, its FrameLoad byte and its 96 bytes from the
/// last to the first, unescaped; then 120 zero bytes.
std::string recordOf(const std::vector<Pixel>& pixels) {
  std::uint8_t bitmaps[4][96] = {};
  for (const Pixel& p : pixels) {
    if (p.y < 0 || p.y >= 32 || p.x < 0 || p.x >= 96) continue;
    const int panel = (p.y < 16 ? 0 : 2) + (p.x < 48 ? 0 : 1);
    const int bit = (p.y % 16) * 48 + p.x % 48;
    bitmaps[panel][bit / 8] = static_cast<std::uint8_t>(bitmaps[panel][bit / 8] | 1 << (bit % 8));
  }
  const struct {
    int panel;
    std::uint8_t command;
  } order[] = {{3, 0xA5}, {1, 0x8D}, {4, 0xC5}, {2, 0x95}};
  std::string record;
  for (const auto& part : order) {
    record += '\x7E';
    record += static_cast<char>(part.command);
    for (int i = 95; i >= 0; --i) record += static_cast<char>(bitmaps[part.panel - 1][i]);
  }
  record.append(120, '\0');
  return record;
}

/// Frames whose records hold the bytes a PanelLink message would escape, a
/// full panel, a dark frame, pixels off the display and scattered pixels.
std::vector<std::vector<Pixel>> testFrames(std::size_t count) {
  std::vector<std::vector<Pixel>> frames = {
      {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}},                        // 0x7E
      {{16, 48}, {16, 50}, {16, 51}, {16, 52}, {16, 53}, {16, 54}},            // 0x7D
      {{31, 88}, {31, 89}, {31, 90}, {31, 91}, {31, 92}, {31, 93}, {31, 94}},  // 0x7F
      {},
      {{40, 5}, {3, 200}, {5, 60}},
  };
  std::vector<Pixel> full;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 48; ++x) full.push_back({y, x});
  }
  frames.push_back(full);
  std::mt19937 generator(7);
  while (frames.size() < count) {
    std::vector<Pixel> pixels;
    for (int i = 0; i < 60; ++i) {
      pixels.push_back({static_cast<int>(generator() % 32), static_cast<int>(generator() % 96)});
    }
    frames.push_back(pixels);
  }
  frames.resize(count);
  return frames;
}

std::string recordsOf(const std::vector<std::vector<Pixel>>& frames) {
  std::string records;
  for (const auto& pixels : frames) records += recordOf(pixels);
  return records;
}

class ExportFaults : public E2eTest {};

TEST_F(ExportFaults, ACompletedExportReadsBackAsTheFramesGiveIt) {
  const auto frames = testFrames(40);
  dir.write("show.seq", sequenceOf(frames));
  dir.write("AB.dat", std::string(100000, 'o'));  // replaced, not appended to
  const ChildResult result = ggx({"show.seq", "#wab"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.output.ends_with("Found Frame Data\r\nOutput file:AB.dat opened OK\r\n"))
      << result.output;
  const std::string exported = dir.read("AB.dat");
  EXPECT_EQ(exported.size(), 40u * 512);
  EXPECT_TRUE(exported == recordsOf(frames));
}

TEST_F(ExportFaults, AnExportThatRunsOutOfDiskSaysSoAndKeepsWhatItWrote) {
  // The file size limit stands in for a full disk. The signal it raises is
  // left at its default here, so ggx must ignore it itself and see the
  // write fail (EFBIG). Forty frames fail while the records are written, a
  // few only when the playback ends; a limit inside a record leaves the
  // records before it.
  const std::filesystem::path prlimit = "/usr/bin/prlimit";
  if (!std::filesystem::exists(prlimit)) GTEST_SKIP() << "no prlimit here";
  signal(SIGXFSZ, SIG_DFL);
  const struct {
    std::size_t frames;
    std::size_t limit;
    std::size_t kept;
  } cases[] = {{40, 10000, 19 * 512}, {10, 2048, 2048}, {3, 1000, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    const auto frames = testFrames(c.frames);
    dir.write("show.seq", sequenceOf(frames));
    // prlimit starts ggx, through the emulator when there is one.
    std::vector<std::string> args{"--fsize=" + std::to_string(c.limit), "--"};
    for (std::string& word : execPrefix()) args.push_back(std::move(word));
    args.insert(args.end(), {programPath("ggx").string(), "show.seq", "#WAB"});
    const ChildResult result = runChild(prlimit.string(), args, dir.path(), "", 20);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(
        result.output.ends_with("Output file:AB.dat opened OK\r\nOutput file write failed\r\n"))
        << result.output;
    const std::string exported = dir.read("AB.dat");
    EXPECT_EQ(exported.size(), c.kept) << "whole records only";
    EXPECT_TRUE(recordsOf(frames).starts_with(exported)) << "the records written are in order";
  }
}

TEST_F(ExportFaults, ALinkPlantedUnderTheExportNameIsNeverWrittenThrough) {
  // The export removes the old file and creates its own: a link put in its
  // place (here, before the run) is neither followed nor replaced.
  TempDir outside;
  outside.write("victim.txt", "keep me");
  std::filesystem::create_symlink(outside.path() / "victim.txt", dir.path() / "AB.dat");
  dir.write("show.seq", sequenceOf(testFrames(3)));
  const ChildResult result = ggx({"show.seq", "#WAB"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.output.ends_with("Found Frame Data\r\nOutput file cannot be opened\r\n"))
      << result.output;
  EXPECT_EQ(outside.read("victim.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "AB.dat"));
}

TEST_F(ExportFaults, ASequenceIsNeverExportedOverItself) {
  const std::string sequence = sequenceOf(testFrames(3));
  dir.write("AB.dat", sequence);
  const ChildResult result = ggx({"AB.dat", "#WAB"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.output.ends_with("Found Frame Data\r\nOutput file cannot be opened\r\n"))
      << result.output;
  EXPECT_EQ(dir.read("AB.dat"), sequence);
}

TEST_F(ExportFaults, AScriptIsNeverExportedOverItself) {
  // Replaced, the script would be read again by "#RPT" as the export's bytes.
  const std::string script = "show.seq,#WAB\n#RPT1\n";
  dir.write("AB.dat", script);
  dir.write("show.seq", sequenceOf(testFrames(3)));
  const ChildResult result = ggx({"AB.dat"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.output.ends_with("Found Frame Data\r\nOutput file cannot be opened\r\n"))
      << result.output;
  EXPECT_EQ(result.output.find("ReOpened"), std::string::npos);
  EXPECT_EQ(dir.read("AB.dat"), script);
  EXPECT_TRUE(board.drain(0.05).empty());
}

}  // namespace
}  // namespace ggx::testing
