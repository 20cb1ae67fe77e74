#include "playback/sequence_player.h"

#include <gtest/gtest.h>

#include "playback/sequence_text.h"
#include "playback/whole_frame.h"
#include "support/temp_dir.h"

namespace ggx {
namespace {

using testing::frameLine;
using testing::frameOf;
using testing::Pixel;
using testing::pixelData;
using testing::sequenceText;

const std::string kRule(kDisplayColumns, '-');
constexpr const char* kOpened = "INTERPRETING VIXEN FILE : seq.txt\r\nGLOWGRID File Opened OK\r\n";

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

/// A frame line of exactly `length` characters lighting the pixels; an
/// attribute of blanks fills it out.
std::string frameLineOfLength(std::size_t length, const std::vector<Pixel>& pixels) {
  const std::string data = pixelData(pixels);
  const std::string head = "<Frame length=\"50\" pad=\"";
  const std::string tail = "\">" + data + "</Frame>";
  return head + std::string(length - head.size() - tail.size(), ' ') + tail;
}

class SequencePlayer : public ::testing::Test {
 protected:
  SequencePlayer() {
    rig.settings.panelCount = 4;
    rig.settings.fDelay = 0;
  }

  /// Plays `text` from a file; the exit status when the run ended, else -1.
  int play(const std::string& text, const std::string& command = "#FRM") {
    dir.write("seq.txt", text);
    try {
      playSequence(rig.stage, "seq.txt", command);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }

  testing::ScopedWorkDir dir;
  testing::FakeStage rig;
};

TEST_F(SequencePlayer, PlaysEveryFrameAndReportsTheFile) {
  rig.settings.panelCount = 1;
  const std::vector<Pixel> first = {{0, 0}, {16, 95}};
  const std::vector<Pixel> second = {{5, 60}, {20, 10}, {31, 95}};
  EXPECT_EQ(play(sequenceText({frameLine(pixelData(first)), frameLine(pixelData(second))})), -1);
  EXPECT_EQ(rig.console.text, std::string(kOpened) + "Found Frame Data\r\n");
  ASSERT_EQ(rig.port.writes.size(), 2u);
  EXPECT_EQ(rig.port.writes[0], buildWholeFrame(frameOf(first), 1));
  EXPECT_EQ(rig.port.writes[1], buildWholeFrame(frameOf(second), 1));
  // One panel is sent, but all four were filled.
  EXPECT_EQ(rig.frame, frameOf(second));
}

TEST_F(SequencePlayer, AFileThatCannotBeOpenedEndsTheProgram) {
  rig.console.typeAhead("k");
  try {
    playSequence(rig.stage, "missing.txt", "#FRM");
    FAIL() << "the run went on";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(rig.console.text,
            "INTERPRETING VIXEN FILE : missing.txt\r\nFAILED to open GLOWGRID FILE !!!\r\n"
            "(Check the syntax of your command line)\r\n<ERR>");
  EXPECT_EQ(rig.console.errors, "missing.txt: No such file or directory\n");
  EXPECT_EQ(rig.console.keysLeft(), 0u);  // waited for the key
}

// `ggx '#FRM' show.seq`: the command comes before any file is named.
TEST_F(SequencePlayer, NoFileNamedYetSaysTheFileComesFirst) {
  rig.console.typeAhead("k");
  EXPECT_THROW(playSequence(rig.stage, "", "#FRM"), ProgramExit);
  EXPECT_EQ(rig.console.text,
            "INTERPRETING VIXEN FILE : \r\nFAILED to open GLOWGRID FILE !!!\r\n"
            "(Check the syntax of your command line)\r\n<ERR>");
  EXPECT_EQ(rig.console.errors,
            "ggx: no sequence file is named before #FRM: the file comes first, as in  ggx "
            "show.seq '#FRM'\n");
}

// The console stays as it was; standard error says what the file looks like
// and how to play it.
TEST_F(SequencePlayer, AFileWithoutAFrameSectionGetsAHintByWhatItLooksLike) {
  const std::string convert =
      ", not a GLOWGRID sequence, so nothing was played: convert it first, as in  ggx-seq ";
  const std::pair<std::string, std::string> cases[] = {
      {std::string("PSEQ\x02\x00\x1c\x00", 8) + "\n",
       "is an FSEQ sequence" + convert + "fseq seq.txt -o seq.seq  and then  ggx seq.seq '#FRM'"},
      {std::string("FSEQ\x00\x02", 6) + ",\n", "is an FSEQ sequence" + convert + "fseq"},
      {"\x89PNG\r\n\x1a\n", "is a PNG picture" + convert + "png seq.txt -o seq.seq"},
      {std::string("GIF89a`\x00 \x00", 10) + "\r\n", "is a GIF animation" + convert + "gif"},
      {"show.seq\r\n#FRM\r\n",
       "looks like a script, not a sequence file, so nothing was played: a script runs when it "
       "is named alone, as in  ggx seq.txt"},
      {"hello\r\nworld\r\n", "holds no field with \"Frames\", so nothing was played"},
  };
  for (const auto& [text, hint] : cases) {
    rig.console.text.clear();
    rig.console.errors.clear();
    EXPECT_EQ(play(text), -1);
    EXPECT_EQ(rig.console.text, std::string(kOpened) + "<ERR>");
    EXPECT_TRUE(rig.console.errors.starts_with("ggx: seq.txt " + hint)) << rig.console.errors;
    EXPECT_EQ(countOf(rig.console.errors, "\n"), 1u);
  }
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST_F(SequencePlayer, WithoutAFrameSectionOrFramesNothingIsSent) {
  const std::string frame = frameLine(pixelData({{1, 1}}));
  EXPECT_EQ(play("<Program>\r\n" + frame + "\r\n" + frame + "\r\nend\r\n", "#NOPE"), -1);
  EXPECT_EQ(rig.console.text, std::string(kOpened) + "<ERR>");
  // A frame section without frames never looks at the mode.
  rig.console.text.clear();
  EXPECT_EQ(play(sequenceText({}), "#NOPE"), -1);
  EXPECT_EQ(rig.console.text, std::string(kOpened) + "Found Frame Data\r\n");
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST_F(SequencePlayer, OnlyFieldsAfterTheFramesFieldAreFrames) {
  const std::string text = frameLine(pixelData({{1, 1}})) + "\r\n<Frames>" +
                           frameLine(pixelData({{2, 2}})) + "\r\n" +
                           frameLine(pixelData({{3, 3}})) + "\r\nend\r\n";
  play(text);
  ASSERT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.frame, frameOf({{3, 3}}));
}

TEST_F(SequencePlayer, AFrameOnTheLastLineIsNotPlayed) {
  const std::string head = "<Frames>\r\n" + frameLine(pixelData({{1, 1}})) + "\r\n";
  const std::string last = frameLine(pixelData({{2, 2}}));
  play(head + last);
  EXPECT_EQ(rig.port.writes.size(), 1u);
  play(head + last + "\r\n");
  EXPECT_EQ(rig.port.writes.size(), 2u);
  play(head + last + "\r\n\r\n");
  EXPECT_EQ(rig.port.writes.size(), 4u);
}

TEST_F(SequencePlayer, AFrameCompletedByTheFilesLastFieldIsPlayed) {
  std::vector<Pixel> pixels;
  for (int i = 0; i < 600; ++i) pixels.push_back({i % 32, (i * 5) % 96});
  const struct {
    std::string lastFrame;
    DisplayFrame frame;
  } cases[] = {
      // Over two lines, the second the file's last (its first character is lost).
      {"<Frame length=\"1\">BQA8\r\nxAA==</Frame>\r\n", frameOf({{5, 60}})},
      {"<Frame length=\"1\">BQA8\r\nxAA==</Frame>", frameOf({{5, 60}})},
      // One line of two fields.
      {frameLineOfLength(5000, pixels) + "\r\n", frameOf(pixels)},
      {frameLineOfLength(5000, pixels), frameOf(pixels)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastFrame.substr(0, 40));
    rig.port.writes.clear();
    play("<Frames>\r\n" + frameLine(pixelData({{1, 1}})) + "\r\n" + c.lastFrame);
    EXPECT_EQ(rig.port.writes.size(), 2u);
    EXPECT_EQ(rig.frame, c.frame);
  }
}

TEST_F(SequencePlayer, LinesAtAndOverTheFieldLimitPlayWhole) {
  std::vector<Pixel> pixels;
  for (int i = 0; i < 600; ++i) pixels.push_back({i % 32, (i * 5) % 96});
  rig.playback.previewOn = true;
  for (std::size_t length : {4095u, 4096u, 5000u}) {
    SCOPED_TRACE(length);
    rig.console.text.clear();
    rig.port.writes.clear();
    const std::vector<Pixel> some(pixels.begin(), pixels.begin() + (length < 5000 ? 450 : 600));
    play("<Frames>\r\n" + frameLineOfLength(length, some) + "\r\nend\r\nlast\r\n");
    ASSERT_EQ(rig.port.writes.size(), 1u);
    EXPECT_EQ(rig.frame, frameOf(some));
    // A line of exactly 4096 characters leaves its last character to be read
    // again as a field of its own: one more field, one more preview.
    EXPECT_EQ(countOf(rig.console.text, kRule), length == 4096 ? 6u : 4u);
  }
}

TEST_F(SequencePlayer, AnEmptyFrameSendsADarkFrame) {
  play(sequenceText({frameLine(pixelData({{1, 1}})), frameLine("")}));
  ASSERT_EQ(rig.port.writes.size(), 2u);
  EXPECT_EQ(rig.port.writes[1], buildWholeFrame(DisplayFrame{}, 4));
  EXPECT_EQ(rig.frame, DisplayFrame{});
}

TEST_F(SequencePlayer, AnUnrecognisedModeIsReportedOnceAfterTheFirstFrame) {
  rig.playback.previewOn = true;
  rig.console.typeAhead("k");
  const std::string frame = frameLine(pixelData({{1, 1}}));
  EXPECT_EQ(play(sequenceText({frame, frame, frame}), "#FRMX"), -1);
  EXPECT_EQ(rig.console.text,
            std::string(kOpened) + "Found Frame Data\r\nCOMMAND NOT RECOGNISED: '#FRMX'\r\n");
  EXPECT_EQ(rig.console.keysLeft(), 0u);
  EXPECT_TRUE(rig.port.writes.empty());
  EXPECT_EQ(rig.frame, frameOf({{1, 1}}));
}

TEST_F(SequencePlayer, TheFileEndingInsideAFrameEndsThePlayback) {
  const std::string good = frameLine(pixelData({{1, 1}}));
  // No "/Frame" to the end, then no "<" after the data to the end.
  for (const std::string& cut : {std::string("<Frame length=\"1\">AAAAAAAA\r\nAAAA\r\nAAAA\r\n"),
                                 std::string("<Frame length=\"1\">AAAA/Frame\r\nAAAA\r\nAAAA")}) {
    rig.port.writes.clear();
    EXPECT_EQ(play("<Frames>\r\n" + good + "\r\n" + cut, "#WAB"), -1);
    EXPECT_EQ(rig.port.writes.size(), 0u);
    EXPECT_FALSE(rig.playback.exportState.file);  // closed
    EXPECT_EQ(dir.read("AB.dat").size(), 512u);
  }
}

TEST_F(SequencePlayer, ThePreviewIsDrawnAfterEveryFieldOfTheFrameSection) {
  rig.playback.previewOn = true;
  rig.console.typeAhead("abc");
  play("<Frames>\r\n" + frameLine(pixelData({{0, 0}})) + "\r\n\r\n</Frames>\r\nlast");
  // The frame, the empty line and the closing tag each draw the same picture.
  const std::string picture = "\r\n" + kRule + "\r\n*" + std::string(95, ' ') + " |\r\n";
  EXPECT_EQ(countOf(rig.console.text, picture), 3u);
  EXPECT_EQ(rig.console.keysLeft(), 0u);
}

TEST_F(SequencePlayer, ThePreviewsKeyWaitCountsTowardsTheNextStep) {
  rig.playback.previewOn = true;
  rig.settings.hDelay = 100;
  const double start = rig.clock.seconds();
  rig.console.keyAt(start + 0.5, "a");   // 400 ms after the first step's pacing
  rig.console.keyAt(start + 0.55, "b");  // 50 ms after the second step
  const std::string frame = frameLine(pixelData({{1, 1}}));
  play(sequenceText({frame, frame, frame}), "#RL");
  ASSERT_EQ(rig.port.writes.size(), 3u);
  EXPECT_EQ(countOf(rig.console.text, "!"), 1u);  // the second step overran
  double slept = 0;
  for (double s : rig.clock.sleeps) slept += s;
  EXPECT_NEAR(slept, 0.100 + 0.050, 1e-9);  // first step in full, third step the rest
}

}  // namespace
}  // namespace ggx
