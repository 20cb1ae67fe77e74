#include <array>

#include "e2e/e2e_fixture.h"
#include "link/protocol.h"
#include "support/frame_text.h"

namespace ggx::testing {
namespace {

std::string frameLine(const std::vector<Pixel>& pixels) {
  return "    <Frame length=\"50\">" + pixelData(pixels) + "</Frame>\r\n";
}

TEST_F(E2eTest, WholeFramesReachThePortOneFrameAfterAnother) {
  const std::vector<std::vector<Pixel>> frames = {
      {{0, 0}, {31, 95}}, {}, {{5, 60}, {20, 10}, {15, 47}}};
  std::string sequence = "<?xml version=\"1.0\"?>\r\n<Sequence>\r\n  <Frames>\r\n";
  for (const auto& pixels : frames) sequence += frameLine(pixels);
  sequence += "  </Frames>\r\n</Sequence>\r\n";
  dir.write("show.seq", sequence);
  writeSettings("4", "0", "0", "0", "0");

  const ChildResult result = ggx({"show.seq", "#frm"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.output.ends_with(
      "COMMAND:#FRM\r\nINTERPRETING VIXEN FILE : show.seq\r\nGLOWGRID File Opened OK\r\n"
      "Found Frame Data\r\n"))
      << result.output;

  MessageBuffer expected;
  for (const auto& pixels : frames) {
    const DisplayFrame frame = frameOf(pixels);
    for (int panel : {3, 1, 4, 2}) appendFrameLoad(expected, panel, frame.panel(panel));
  }
  EXPECT_EQ(board.waitForBytes(expected.size(), 5), expected);
}

TEST_F(E2eTest, ExportWritesRecordsAndSendsNothing) {
  std::string sequence = "Frames\n" + frameLine({{0, 0}}) + frameLine({{16, 0}}) + "end\n";
  dir.write("show.seq", sequence);
  const ChildResult result = ggx({"show.seq", "#wab"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("Output file:AB.dat opened OK\r\n"), std::string::npos);
  const std::string exported = dir.read("AB.dat");
  ASSERT_EQ(exported.size(), 1024u);
  EXPECT_EQ(static_cast<unsigned char>(exported[100 + 95]), 0x01);      // panel 1, byte 0
  EXPECT_EQ(static_cast<unsigned char>(exported[512 + 2 + 95]), 0x01);  // panel 3, byte 0
  EXPECT_TRUE(board.drain().empty());
}

TEST_F(E2eTest, AFrameWhoseLastLineIsTheFilesLastIsExported) {
  // The frame spans two lines ("?" is the lost first character of the
  // second); its data lights (3, 3) and (0, 0).
  dir.write("two.seq", "<Frames>\r\n<Frame length=\"1\">AwADA\r\n?ABQAEYA</Frame>\r\n");
  const ChildResult result = ggx({"two.seq", "#WAB"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string exported = dir.read("AB.dat");
  ASSERT_EQ(exported.size(), 512u);
  EXPECT_EQ(static_cast<unsigned char>(exported[100 + 95 - 18]), 0x08);  // panel 1, byte 18
  EXPECT_EQ(static_cast<unsigned char>(exported[100 + 95]), 0x01);       // panel 1, byte 0
}

}  // namespace
}  // namespace ggx::testing
