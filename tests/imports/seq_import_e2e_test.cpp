// ggx-seq's imports run as programs: what a user sees on success and on a
// damaged file, and that a failed conversion leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "fseq_writer.h"
#include "gif_maker.h"
#include "imports/sequence_file.h"
#include "imports/sequence_info.h"
#include "seq_e2e_fixture.h"
#include "support/child_process.h"

namespace ggx::testing {
namespace {

using SeqImportE2eTest = SeqE2eTest;

// Frame f of a small RGB show: pixel f of the top row red, from channel 11.
std::string rgbShow(int frames, int compression) {
  // Builds the bytes of an FSEQ file in memory. The callers pass different compression numbers so
  // that the same show goes through different block readers.
  FseqSpec spec;
  spec.compression = compression;
  // Ten channels that belong to no pixel come first, then 96 x 32 pixels of three channels each,
  // 9216 in all. The offset makes a conversion that ignores --start-channel read the wrong
  // colours.
  spec.channelCount = 10 + 9216;
  spec.stepMs = 40;
  spec.blockFrames = {2};
  // The folders are here so that the test can see them dropped: the sequence's comment names only
  // song.mp3.
  spec.mediaFile = "/home/show/song.mp3";
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint8_t> channels(spec.channelCount, 0);
    // The index counts from 0 and channel numbers count from 1, so index 10 is channel 11. Frame 2
    // sets index 16, channel 17, the first of pixel 2's three. Pixel f stays in the top row only
    // while f is below 96.
    channels[static_cast<std::size_t>(10 + 3 * f)] = 255;
    spec.frames.push_back(channels);
  }
  return writeFseq(spec);
}

// Follows one show from FSEQ bytes through the written text and back to pictures, then asks info
// about the result. The later steps depend on the show.seq made by the first run.
TEST_F(SeqImportE2eTest, AnFseqShowBecomesASequenceWithItsStepTime) {
  dir.write("show.fseq", rgbShow(5, 1));
  const ChildResult result = seq({"fseq", "show.fseq", "-o", "show.seq", "--start-channel", "11",
                                  "--channels-per-pixel", "3"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  // The model's last channel is 11 + 9216 - 1 = 9226, which is also the file's last, so no channel
  // is left over and none is missing.
  EXPECT_EQ(result.output,
            "show.seq: 5 frames of 40 ms from FSEQ 2.0 (9226 channels a frame: 1-9226), "
            "channels 11-9226, 96x32, 3 per pixel, top-left, horizontal, threshold 128\n");
  const std::string text = dir.read("show.seq");
  EXPECT_NE(text.find("<!-- from show.fseq; media song.mp3 -->"), std::string::npos) << text;
  EXPECT_NE(text.find("<Frame length=\"40\">"), std::string::npos);
  // The text is read back with the library's own reader, so the pictures are compared rather than
  // the way the XML is laid out.
  const seq::SequenceContents contents = seq::readSequenceText(text);
  ASSERT_EQ(contents.frames.size(), 5u);
  // Only the red channel of each pixel is set, at 255, and that is enough to light the pixel at
  // threshold 128.
  for (int f = 0; f < 5; ++f) {
    DisplayFrame expected;
    lightDisplayPixel(expected, 0, f);
    EXPECT_EQ(contents.frames[static_cast<std::size_t>(f)], expected) << f;
  }
  // The exact list also shows that no temporary file stays in the folder after a success.
  EXPECT_EQ(files(), (std::vector<std::string>{"show.fseq", "show.seq"}));

  // info then tells whether the line keeps the show's 40 ms frames.
  const ChildResult info = seq({"info", "show.seq"});
  EXPECT_NE(info.output.find("\nframe lengths in the file: 40 ms"), std::string::npos)
      << info.output;
  // Two panels can take a frame within its 40 ms. Three cannot: 1.28 times 40 ms is about 51 ms a
  // frame, and as the five frames are equally long, all five are late.
  EXPECT_NE(info.output.find("#FRM, panel count 2: the line keeps the file's timing\n"),
            std::string::npos);
  EXPECT_NE(info.output.find("#FRM, panel count 3: 5 of 5 frames take longer on the line than "
                             "the file gives them; the show plays 1.28 times as long\n"),
            std::string::npos)
      << info.output;
}

// Both conversions here succeed with status 0. The remarks go to standard error and must not
// change the summary on standard output.
TEST_F(SeqImportE2eTest, ChannelsReadAsDarkOrAsTheWrongKindAreToldOnStandardError) {
  dir.write("show.fseq", rgbShow(2, 0));  // RGB from channel 11, to the file's last
  // Without --channels-per-pixel the model takes one channel a pixel, 3072 in all. The file holds
  // 9216 from channel 11 on, exactly three times as many, and that exact multiple is what the hint
  // reports.
  const ChildResult rgb = seq({"fseq", "show.fseq", "-o", "a.seq", "--start-channel", "11"});
  ASSERT_EQ(rgb.exitStatus, 0) << rgb.errors;
  EXPECT_EQ(rgb.errors,
            "ggx-seq: hint: the file's channels from 11 to its last, 9216, are 3 for each of the "
            "model's 3072 pixels: for RGB nodes give --channels-per-pixel 3\n");
  // The conversion goes on with what was asked for: 3072 channels from 11 end at 3082.
  EXPECT_EQ(rgb.output,
            "a.seq: 2 frames of 40 ms from FSEQ 2.0 (9226 channels a frame: 1-9226), "
            "channels 11-3082, 96x32, 1 per pixel, top-left, horizontal, threshold 128\n");

  // A sparse file storing channels 101-3172: a model from channel 1 reads its first 100 dark.
  FseqSpec spec;
  spec.channelCount = 3072;
  // A range is a start counted from 0 and a length, so {100, 3072} stores channels 101 to 3172.
  // Each frame then holds only the stored channels.
  spec.ranges = {{100, 3072}};
  // Every stored channel is full on, so a dark pixel in the result can only come from a channel
  // the file does not store.
  spec.frames.assign(1, std::vector<std::uint8_t>(3072, 255));
  dir.write("sparse.fseq", writeFseq(spec));
  const ChildResult sparse = seq({"fseq", "sparse.fseq", "-o", "b.seq"});
  ASSERT_EQ(sparse.exitStatus, 0) << sparse.errors;
  EXPECT_EQ(sparse.errors,
            "ggx-seq: warning: the model's channels start at 1, the file's stored ones at 101; "
            "the pixels before them stay dark\n");
  EXPECT_EQ(sparse.output,
            "b.seq: 1 frame of 25 ms from FSEQ 2.0 (3072 channels a frame: 101-3172), "
            "channels 1-3072, 96x32, 1 per pixel, top-left, horizontal, threshold 128\n");
  const seq::SequenceContents contents = seq::readSequenceText(dir.read("b.seq"));
  ASSERT_EQ(contents.frames.size(), 1u);
  // The model reads channels 1-3072 and the file stores 101-3172. They share 101-3072, which
  // lights 2972 pixels; the file's last 100 channels go unread.
  EXPECT_EQ(seq::litPixels(contents.frames[0]), 3072 - 100);
}

// A single-colour show of `frames` frames of `stepMs`: frame f lights pixel f of the top row.
std::string numberedShow(int frames, int stepMs) {
  // The position of the lit pixel serves as the frame's number, which shownFrames reads back after
  // a conversion. This works for up to 96 frames, the width of the top row.
  FseqSpec spec;
  spec.channelCount = 3072;
  spec.stepMs = stepMs;
  for (int f = 0; f < frames; ++f) {
    spec.frames.emplace_back(3072, 0);
    spec.frames.back()[static_cast<std::size_t>(f)] = 255;
  }
  return writeFseq(spec);
}

// The input frame each frame of a sequence shows (-1 for any other picture), and its length.
std::vector<std::pair<int, int>> shownFrames(const std::string& text) {
  // Undoes the numbering of numberedShow: each output picture is turned back into the index of the
  // input frame it came from, which makes dropped and repeated frames visible.
  std::vector<std::pair<int, int>> shown;
  const std::vector<int> lengths = seq::frameLengthsOf(text);
  const seq::SequenceContents contents = seq::readSequenceText(text);
  for (std::size_t i = 0; i < contents.frames.size(); ++i) {
    int which = -1;
    // The whole picture must equal the one with a single lit pixel, so a dark frame or a blend of
    // two frames stays at -1. The search stops at the first match.
    for (int f = 0; f < kDisplayColumns && which < 0; ++f) {
      DisplayFrame one;
      lightDisplayPixel(one, 0, f);
      if (contents.frames[i] == one) which = f;
    }
    // A frame without an entry in the list of lengths gets 0, which matches no expected length and
    // so fails the comparison instead of reading past the end.
    shown.emplace_back(which, i < lengths.size() ? lengths[i] : 0);
  }
  return shown;
}

// Resampling picks, for output frame k, the input frame that is on at k times the new length. The
// number of frames is rounded up so that the end of the show is covered.
TEST_F(SeqImportE2eTest, AnotherFrameLengthKeepsTheShowsTiming) {
  dir.write("fast.fseq", numberedShow(12, 25));  // 300 ms
  dir.write("slow.fseq", numberedShow(4, 50));   // 200 ms
  using Shown = std::vector<std::pair<int, int>>;
  struct Case {
    std::vector<std::string> args;
    Shown shown;
    std::string summary;
  };
  // For example, at 70 ms a frame the times 70, 140, 210 and 280 divided by 25 and rounded down
  // give frames 2, 5, 8 and 11; 300 / 70 rounded up gives 5 frames. At 20 ms, 40 ms still falls in
  // frame 0 and 60 ms in frame 1.
  const Case cases[] = {
      // Every third frame, at 0, 75, 150 and 225 ms.
      {{"fast.fseq", "--frame-length", "75"},
       {{0, 75}, {3, 75}, {6, 75}, {9, 75}},
       "4 frames of 75 ms, resampled from 12 of 25 ms, from FSEQ 2.0"},
      // At 0, 75 and 150 ms the frames on are 0, 1 and 3; the last 25 ms of frame 3 are covered.
      {{"slow.fseq", "--frame-length", "75"},
       {{0, 75}, {1, 75}, {3, 75}},
       "3 frames of 75 ms, resampled from 4 of 50 ms, from FSEQ 2.0"},
      // Shorter frames show each input frame more than once.
      {{"slow.fseq", "--frame-length", "20"},
       {{0, 20}, {0, 20}, {0, 20}, {1, 20}, {1, 20}, {2, 20}, {2, 20}, {2, 20}, {3, 20}, {3, 20}},
       "10 frames of 20 ms, resampled from 4 of 50 ms, from FSEQ 2.0"},
      // Four panels need 70 ms a frame: at 0, 70, 140, 210 and 280 ms.
      {{"fast.fseq", "--line-fit", "4"},
       {{0, 70}, {2, 70}, {5, 70}, {8, 70}, {11, 70}},
       "5 frames of 70 ms, resampled from 12 of 25 ms, from FSEQ 2.0"},
      // A show slower than the line needs keeps its own frames.
      {{"slow.fseq", "--line-fit", "1"},
       {{0, 50}, {1, 50}, {2, 50}, {3, 50}},
       "4 frames of 50 ms from FSEQ 2.0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fseq", "-o", "out.seq"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult result = seq(args);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    // A find from the back limited to position 0 tests for a prefix. The closing " (" pins the end
    // of the summary, so text added after "FSEQ 2.0" would be noticed.
    EXPECT_EQ(result.output.rfind("out.seq: " + c.summary + " (", 0), 0u) << result.output;
    EXPECT_EQ(shownFrames(dir.read("out.seq")), c.shown) << c.args[0] << " " << c.args[2];
  }
  // Both options set the frame length, so giving the two together is a usage mistake, with status
  // 2, though each is valid alone.
  const ChildResult both =
      seq({"fseq", "fast.fseq", "-o", "b.seq", "--line-fit", "2", "--frame-length", "40"});
  EXPECT_EQ(both.exitStatus, 2);
  EXPECT_EQ(both.errors, "ggx-seq: fseq takes --frame-length or --line-fit, not both\n");
  // The limit counts frames after resampling: 200 ms at 1 ms a frame makes 200, although the file
  // itself has only 4. The command line is well formed, so the status is 1, not 2.
  const ChildResult limited =
      seq({"fseq", "slow.fseq", "-o", "b.seq", "--frame-length", "1", "--max-frames", "100"});
  EXPECT_EQ(limited.exitStatus, 1);
  EXPECT_EQ(limited.errors,
            "ggx-seq: slow.fseq: the show at 1 ms holds 200 frames, more than the limit of 100 "
            "(--max-frames N raises it)\n");
}

// Covers two moments of failure: damage found from the block table, and damage that shows only
// when a block is decompressed. In neither case may the output name be touched.
TEST_F(SeqImportE2eTest, ADamagedFileIsNamedAndLeavesTheOldOutputAlone) {
  std::string show = rgbShow(6, 2);
  show.resize(show.size() - 40);  // the last block is cut off
  dir.write("show.fseq", show);
  // Any recognisable text will do here, as it only has to survive the failed run unchanged.
  dir.write("show.seq", "the sequence made last time");
  const ChildResult result = seq({"fseq", "show.fseq", "-o", "show.seq"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(
      result.errors.rfind("ggx-seq: show.fseq: the block table points past the end of the file", 0),
      0u)
      << result.errors;
  EXPECT_EQ(dir.read("show.seq"), "the sequence made last time");
  // The exact list would also show a half-written temporary file beside the old output.
  EXPECT_EQ(files(), (std::vector<std::string>{"show.fseq", "show.seq"}));

  // A block that fails half-way through the conversion leaves no file either.
  std::string corrupt = rgbShow(6, 1);
  // Two neighbouring bytes near the end are changed while the size stays the same, so the block
  // table still fits the file and the error comes from decompressing. An XOR with a value other
  // than zero is certain to change each byte.
  corrupt[corrupt.size() - 30] ^= 0x5A;
  corrupt[corrupt.size() - 31] ^= 0x5A;
  dir.write("late.fseq", corrupt);
  const ChildResult late = seq({"fseq", "late.fseq", "-o", "late.seq"});
  EXPECT_EQ(late.exitStatus, 1);
  // Only the start of the message and its middle are checked; the block's number and the reason
  // given by the decompressor are left open.
  EXPECT_EQ(late.errors.rfind("ggx-seq: late.fseq: block ", 0), 0u) << late.errors;
  EXPECT_NE(late.errors.find(" does not decompress: "), std::string::npos) << late.errors;
  EXPECT_FALSE(dir.exists("late.seq"));
}

// Status 2 is for a command line that cannot be right, status 1 for a proper command that fails on
// a file.
TEST_F(SeqImportE2eTest, UsageMistakesEndWithStatus2) {
  dir.write("show.fseq", rgbShow(1, 0));
  // The file a.gif does not exist, yet the error is about --start-channel: options are judged
  // before any input is opened.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"fseq", "show.fseq"}, "ggx-seq: fseq needs -o FILE\n"},
      {{"fseq", "show.fseq", "-o", "a.seq", "--corner", "centre"},
       "ggx-seq: bad corner centre (top-left, top-right, bottom-left or bottom-right)\n"},
      {{"gif", "a.gif", "-o", "a.seq", "--start-channel", "4"},
       "ggx-seq: gif takes no --start-channel\n"},
      {{"text", "HI", "-o", "a.seq", "--direction", "sideways"},
       "ggx-seq: bad direction sideways (left, right, up, down or none)\n"},
  };
  for (const auto& [args, errors] : cases) {
    const ChildResult result = seq(args);
    EXPECT_EQ(result.exitStatus, 2) << args[0];
    EXPECT_EQ(result.errors, errors);
  }
  const ChildResult missing = seq({"fseq", "none.fseq", "-o", "a.seq"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.errors, "ggx-seq: cannot read none.fseq: No such file or directory\n");
  const ChildResult unwritable = seq({"fseq", "show.fseq", "-o", "no/such/folder/a.seq"});
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_EQ(unwritable.errors,
            "ggx-seq: cannot write no/such/folder/a.seq: No such file or directory\n");
  // One list after all the runs shows that none of them, whether stopped by usage or by a file,
  // created a.seq.
  EXPECT_EQ(files(), (std::vector<std::string>{"show.fseq"}));
}

// The three runs differ only in where the text comes from, and --speed is the same in each, so
// their files must be equal.
TEST_F(SeqImportE2eTest, TextComesFromAnArgumentAFileOrStandardInput) {
  // The file ends in a newline and the other two sources do not, so equal results also show that a
  // final newline adds nothing to the drawing.
  dir.write("message.txt", "HO HO\n");
  const ChildResult fromArgument = seq({"text", "HO HO", "-o", "a.seq", "--speed", "3"});
  const ChildResult fromFile =
      seq({"text", "--file", "message.txt", "-o", "b.seq", "--speed", "3"});
  const ChildResult fromInput = seq({"text", "-", "-o", "c.seq", "--speed", "3"}, "HO HO");
  ASSERT_EQ(fromArgument.exitStatus, 0) << fromArgument.errors;
  ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.errors;
  ASSERT_EQ(fromInput.exitStatus, 0) << fromInput.errors;
  // The files are compared whole, so the source of the text must leave no trace in the sequence
  // either.
  EXPECT_EQ(dir.read("a.seq"), dir.read("b.seq"));
  EXPECT_EQ(dir.read("a.seq"), dir.read("c.seq"));
  const ChildResult badFont = seq({"text", "HI", "-o", "d.seq", "--font", "no-such.ttf"});
  EXPECT_EQ(badFont.exitStatus, 1);
  EXPECT_EQ(badFont.errors, "ggx-seq: cannot read the font no-such.ttf\n");
}

TEST_F(SeqImportE2eTest, ClippedTextAndMissingGlyphsAreWarnedOfAndTheFramesKept) {
  // The same words without the emoji serve as a control: the missing-glyph warning must come from
  // the added character alone.
  const ChildResult plain = seq({"text", "NEW YEAR", "-o", "a.seq", "--direction", "none"});
  const ChildResult warned =
      seq({"text", "NEW YEAR\U0001F384", "-o", "b.seq", "--direction", "none"});
  ASSERT_EQ(warned.exitStatus, 0) << warned.errors;
  // Comparing the whole of standard error fixes the order of the two warnings and shows that each
  // appears once.
  EXPECT_EQ(warned.errors,
            "ggx-seq: warning: the font has no glyph for \U0001F384 (U+1F384); drawn as boxes\n"
            "ggx-seq: warning: the text needs 154 columns, the display has 96; it is clipped "
            "(--direction left or right scrolls it whole)\n");
  // With a single frame the smallest and largest counts of lit pixels are the same, hence 734
  // twice.
  EXPECT_EQ(warned.output, "b.seq: 1 frame, 0.05 s, 734 to 734 lit pixels a frame\n");
  // The clipped picture is written as before: the middle of the text, standing.
  EXPECT_EQ(plain.errors.find("no glyph"), std::string::npos) << plain.errors;
  const seq::SequenceContents contents = seq::readSequenceText(dir.read("b.seq"));
  ASSERT_EQ(contents.frames.size(), 1u);
  EXPECT_NE(contents.frames[0], DisplayFrame{});
}

TEST_F(SeqImportE2eTest, EveryConversionSaysWhatItWroteUnlessQuiet) {
  GifMaker gif(96, 32);  // two frames: all lit for 0.5 s, then dark for 0.2 s
  // The delay is in hundredths of a second, as GIF stores it: 50 here and 20 below make the 0.70 s
  // of the summary.
  gif.frame(0, 0, 96, 32, 1, 50, false, [](int, int) { return 1; });
  gif.frame(0, 0, 96, 32, 1, 20, false, [](int, int) { return 0; });
  dir.write("two.gif", gif.finish());
  // The durations are frames times length: 3 x 40 ms is 0.12 s, and 4 frames at the default 50 ms
  // are 0.20 s. A chequer lights half of the 3072 pixels, 1536.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"pattern", "chequer", "--frames", "3", "-o", "a.seq", "--frame-length", "40"},
       "a.seq: 3 frames, 0.12 s, 1536 to 1536 lit pixels a frame\n"},
      {{"gif", "two.gif", "-o", "b.seq"},
       "b.seq: 2 frames, 0.70 s, 0 to 3072 lit pixels a frame\n"},
      {{"text", "HI", "--direction", "none", "--frames", "4", "-o", "c.seq"},
       "c.seq: 4 frames, 0.20 s, 240 to 240 lit pixels a frame\n"},
  };
  // Each case is copied, not bound by reference, because the table is const and -q is appended to
  // the arguments below.
  for (auto [args, summary] : cases) {
    const ChildResult told = seq(args);
    EXPECT_EQ(told.exitStatus, 0) << told.errors;
    EXPECT_EQ(told.output, summary);
    EXPECT_EQ(told.errors, "");
    args.push_back("-q");
    const std::string written = dir.read(args[args.size() - 2]);
    const ChildResult quiet = seq(args);
    EXPECT_EQ(quiet.exitStatus, 0) << quiet.errors;
    // Joining both streams checks in one step that neither says anything.
    EXPECT_EQ(quiet.output + quiet.errors, "") << args[0];
    EXPECT_EQ(dir.read(args[args.size() - 2]), written);
  }
  // Beside a sequence on standard output, the line goes to standard error.
  const ChildResult streamed = seq({"pattern", "chequer", "--frames", "1"});
  // Without -o the sequence itself is on standard output, so a summary there would spoil it for
  // the next program. The name is then "-", and the next check parses the output as it came.
  EXPECT_EQ(streamed.errors, "-: 1 frame, 0.05 s, 1536 to 1536 lit pixels a frame\n");
  EXPECT_EQ(seq::readSequenceText(streamed.output).frames.size(), 1u);
  EXPECT_EQ(seq({"info", "a.seq", "-q"}).errors, "ggx-seq: info takes no -q\n");
}

TEST_F(SeqImportE2eTest, InfoTellsWhichEdgeRollsShowTheFramesAsTheyAre) {
  // Writes a text sequence with the given extra options and returns info's report from the edge
  // rolls on. Every call overwrites t.seq. The status is checked with EXPECT because ASSERT
  // returns without a value, which a lambda returning a string does not allow.
  const auto rolls = [&](const std::vector<std::string>& textArgs) {
    std::vector<std::string> args = {"text", "HI", "-q", "-o", "t.seq"};
    args.insert(args.end(), textArgs.begin(), textArgs.end());
    EXPECT_EQ(seq(args).exitStatus, 0);
    const std::string report = seq({"info", "t.seq"}).output;
    // If the section were missing, find would give npos and substr would throw, which fails the
    // test rather than comparing an empty report.
    return report.substr(report.find("\nedge rolls"));
  };
  const std::string squashed = " (each panel's picture must move ";
  // One column a frame to the left: #RL plays it; the others squash every frame.
  EXPECT_EQ(rolls({}),
            "\nedge rolls (each step sends only the entering edge), from a dark display:\n"
            "#RL roll left: the rolls show every frame as it is\n"
            "#RR roll right: the rolls squash 119 of 119 frames, the first frame 1" +
                squashed +
                "one column right a frame)\n"
                "#RU roll up: the rolls squash 119 of 119 frames, the first frame 1" +
                squashed +
                "one row up a frame)\n"
                "#RD roll down: the rolls squash 119 of 119 frames, the first frame 1" +
                squashed + "one row down a frame)\n");
  // With the text moving up, the matching roll changes from #RL to #RU, so the verdict follows the
  // motion in the frames and not a fixed favourite.
  const std::string up = rolls({"--direction", "up"});
  EXPECT_NE(up.find("\n#RU roll up: the rolls show every frame as it is\n"), std::string::npos)
      << up;
  // Two columns a frame: a roll, one column a step, cannot keep up.
  const std::string fast = rolls({"--speed", "2"});
  // Twice the speed takes about half the frames, 59 instead of 119, and even the roll in the right
  // direction now fails from frame 1.
  EXPECT_NE(fast.find("\n#RL roll left: the rolls squash 59 of 59 frames, the first frame 1" +
                      squashed + "one column left a frame)\n"),
            std::string::npos)
      << fast;
}

TEST_F(SeqImportE2eTest, AHugePngIsRefusedBeforeItIsRead) {
  // A PNG that claims 40512 x 13504 pixels: signature, header, end.
  std::string png = "\x89PNG\r\n\x1a\n";
  // Appends one PNG chunk: the length of the data, the type, the data and a CRC. The CRC covers
  // type and data but not the length, and it has to be right, or the file could be refused as
  // damaged instead of as too large.
  const auto chunk = [&](const std::string& type, const std::string& data) {
    // PNG numbers are big-endian, so the highest byte goes first: the 13 bytes of IHDR give 00 00
    // 00 0D.
    for (int i = 3; i >= 0; --i) png += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    const std::string body = type + data;
    png += body;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int i = 3; i >= 0; --i) png += static_cast<char>((crc >> (8 * i)) & 0xFF);
  };
  std::string header;
  // Width comes first, then height, four bytes each; 40512 becomes 00 00 9E 40.
  for (const std::uint32_t value : {40512u, 13504u}) {
    for (int i = 3; i >= 0; --i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  // The length is given because the literal contains zero bytes; without it the string would end
  // at the first of them.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk("IHDR", header);
  // Image data is never reached; a few bytes stand for it.
  chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  chunk("IEND", "");
  dir.write("huge.png", png);
  const ChildResult result = seq({"png", "-o", "huge.seq", "huge.png"});
  EXPECT_EQ(result.exitStatus, 1);
  // The size breaks both limits: each side is above 8192, and 40512 x 13504 is about 547 million
  // pixels.
  EXPECT_EQ(result.errors,
            "ggx-seq: huge.png: the picture is 40512x13504, more than ggx-seq reads (at most "
            "8192 pixels a side and 16777216 pixels in all)\n");
  EXPECT_FALSE(dir.exists("huge.seq"));
}

TEST_F(SeqImportE2eTest, APngOfAnotherSizeIsFittedAsAsked) {
  // 192 x 48, drawn by python3-pil: the left half white.
  dir.write("make.py",
            "from PIL import Image, ImageDraw\n"
            "p = Image.new('RGB', (192, 48), (0, 0, 0))\n"
            "ImageDraw.Draw(p).rectangle([0, 0, 95, 47], fill=(255, 255, 255))\n"
            "p.save('half.png')\n");
  const ChildResult made = runChild("/usr/bin/python3", {"make.py"}, dir.path(), "", 60);
  // A machine without the Python imaging library fails here with a message naming the package,
  // before any conversion is tried.
  ASSERT_EQ(made.exitStatus, 0) << "python3-pil is needed: " << made.errors;
  // fit: halved to 96 x 24, rows 4-27; fill and none: every row. Columns 0-47 in all.
  const std::pair<std::string, int> cases[] = {{"fit", 4}, {"fill", 0}, {"none", 0}};
  // All three ways end with 48 white columns. Fit halves the picture, so 96 becomes 48. Fill
  // scales by 2/3 to 128 x 32 and cuts 16 columns from each side, leaving 64 - 16. None keeps the
  // size and cuts 48 from each side, leaving 96 - 48.
  for (const auto& [fit, top] : cases) {
    const ChildResult result = seq({"png", "--fit", fit, "-o", "half.seq", "half.png"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    DisplayFrame expected;
    // The dark margin is the same above and below: for fit, (32 - 24) / 2 = 4 rows.
    for (int y = top; y < 32 - top; ++y) {
      for (int x = 0; x < 48; ++x) lightDisplayPixel(expected, y, x);
    }
    const seq::SequenceContents contents = seq::readSequenceText(dir.read("half.seq"));
    ASSERT_EQ(contents.frames.size(), 1u);
    EXPECT_EQ(contents.frames.front(), expected) << fit;
  }
}

namespace panels {

/// The rows and columns a sequence's frames light, as one box over all frames.
struct Ink {
  // The box starts inside out, so the first lit pixel sets all four sides. If nothing is lit,
  // bottom stays at -1 and right at -1, which no real box can have.
  int top = kDisplayRows, bottom = -1, left = kDisplayColumns, right = -1;
};

Ink inkOf(const std::vector<DisplayFrame>& frames) {
  Ink ink;
  for (const DisplayFrame& frame : frames) {
    for (int y = 0; y < kDisplayRows; ++y) {
      for (int x = 0; x < kDisplayColumns; ++x) {
        // A frame keeps its pixels by panel, so each display position is first translated to a
        // panel and a place on it. The loops stay within the display, which is why the result is
        // used without a check.
        const auto at = locatePixel(y, x);
        if (!testPixel(frame.panel(at->panel), at->row, at->column)) continue;
        // The new box is built in full from the old values before it is assigned, so no side is
        // computed from one already changed.
        ink = {std::min(ink.top, y), std::max(ink.bottom, y), std::min(ink.left, x),
               std::max(ink.right, x)};
      }
    }
  }
  return ink;
}

}  // namespace panels

// An owner of two panels (96 x 16) must see the whole of "HI", not its top
// half: the drawing goes by --panels, else by pixbox.dat's panel count.
TEST_F(SeqImportE2eTest, DrawingsAreSizedToThePanelsInUse) {
  GifMaker gif(96, 32);  // all lit: fitted whole, it shows the area it is fitted to
  gif.frame(0, 0, 96, 32, 1, 10, false, [](int, int) { return 1; });
  dir.write("lit.gif", gif.finish());
  // Each drawing keeps to its area; the moving patterns reach its edges, and
  // a picture fitted to it, or a text, stands in its middle.
  const struct {
    // The box lists top, bottom, left and right, inclusive. One panel is 48 x 16 and two are 96 x
    // 16. The 96 x 32 GIF is halved to 48 x 16 for both; on two panels that leaves 24 free columns
    // on each side, so it spans 24-71.
    std::vector<std::string> args;
    panels::Ink ink;
  } cases[] = {
      {{"pattern", "bounce", "--panels", "1", "-o", "a.seq"}, {0, 15, 0, 47}},
      {{"pattern", "bar", "--panels", "2", "-o", "a.seq"}, {0, 15, 0, 95}},
      {{"gif", "lit.gif", "--panels", "2", "-o", "a.seq"}, {0, 15, 24, 71}},
      {{"gif", "lit.gif", "--panels", "1", "-o", "a.seq"}, {0, 15, 0, 47}},
  };
  for (const auto& c : cases) {
    const ChildResult made = seq(c.args);
    ASSERT_EQ(made.exitStatus, 0) << made.errors;
    EXPECT_TRUE(made.errors.starts_with("ggx-seq: drawn for ")) << made.errors;
    const panels::Ink ink = panels::inkOf(seq::readSequenceText(dir.read("a.seq")).frames);
    // The four sides are compared as vectors because Ink has no equality operator; a failure then
    // prints all of them at once.
    EXPECT_EQ(std::vector({ink.top, ink.bottom, ink.left, ink.right}),
              std::vector({c.ink.top, c.ink.bottom, c.ink.left, c.ink.right}))
        << c.args[1] << " " << c.args[3];
  }
  // The text, at the size that suits two panels, stands centred on them.
  const ChildResult two =
      seq({"text", "HI", "--direction", "none", "--panels", "2", "-q", "-o", "b.seq"});
  ASSERT_EQ(two.exitStatus, 0) << two.errors;
  EXPECT_EQ(two.errors, "");  // not clipped
  const panels::Ink text = panels::inkOf(seq::readSequenceText(dir.read("b.seq")).frames);
  EXPECT_GE(text.top, 0);
  EXPECT_LE(text.bottom, 15);
  // Centred on rows 0-15, top and bottom add up to 15. A text of odd height cannot be centred
  // exactly, so the sum may be off by one: rows 3 to 11 give 14.
  EXPECT_LE(std::abs((text.top + text.bottom) - 15), 1);
  EXPECT_LE(std::abs((text.left + text.right) - 95), 2);

  // pixbox.dat's panel count says the same; --panels outweighs it.
  dir.write("pixbox.dat", "COM1:\r\n2\r\n50\r\n50\r\n100\r\n0\r\n");
  // No --panels is given, so the count of 2 in pixbox.dat decides, and the message names that file
  // as the source.
  const ChildResult fromFile = seq({"text", "HI", "--direction", "none", "-o", "c.seq"});
  EXPECT_EQ(fromFile.errors,
            "ggx-seq: drawn for two panels, 96x16 (the panel count of pixbox.dat; --panels N "
            "says otherwise)\n");
  // The same area must give the same drawing, whichever way the panel count was learnt.
  EXPECT_EQ(dir.read("c.seq"), dir.read("b.seq"));
  // Here --panels 4 outweighs the 2 in pixbox.dat. Four panels are the full display, so nothing is
  // said about a smaller area, even without -q.
  const ChildResult four =
      seq({"text", "HI", "--direction", "none", "--panels", "4", "-o", "d.seq"});
  EXPECT_EQ(four.errors, "");
  // Ink below row 15 shows that the text now uses the lower panels as well.
  EXPECT_EQ(panels::inkOf(seq::readSequenceText(dir.read("d.seq")).frames).bottom > 15, true);
  EXPECT_EQ(seq({"text", "HI", "--panels", "5", "-o", "e.seq"}).errors,
            "ggx-seq: bad panel count 5 (1 to 4)\n");
}

TEST_F(SeqImportE2eTest, AGifOnStandardInputIsReadAsAFileIs) {
  GifMaker gif(96, 32);
  // Ten lit columns over 32 rows make the 320 pixels of the summary, and a delay of 50 hundredths
  // makes its 0.50 s.
  gif.frame(0, 0, 96, 32, 1, 50, false, [](int x, int) { return x < 10 ? 1 : 0; });
  const std::string bytes = gif.finish();
  dir.write("a.gif", bytes);
  ASSERT_EQ(seq({"gif", "a.gif", "-q", "-o", "file.seq"}).exitStatus, 0);
  const ChildResult piped = seq({"gif", "-", "-o", "piped.seq"}, bytes);
  ASSERT_EQ(piped.exitStatus, 0) << piped.errors;
  EXPECT_EQ(piped.output, "piped.seq: 1 frame, 0.50 s, 320 to 320 lit pixels a frame\n");
  // The frames are compared, not the text of the two files, so the check is about the pictures
  // alone.
  EXPECT_EQ(seq::readSequenceText(dir.read("piped.seq")).frames,
            seq::readSequenceText(dir.read("file.seq")).frames);
}

// Without pixbox.dat there are no delays and no verdict column; with one,
// --panels picks the row the verdict is marked on.
TEST_F(SeqImportE2eTest, InfoHasAVerdictColumnOnlyWithDelaysToJudgeBy) {
  ASSERT_EQ(seq({"pattern", "panels", "-q", "-o", "p.seq"}).exitStatus, 0);
  const std::string bare = seq({"info", "p.seq"}).output;
  // The newline right after the last heading is part of the search, so a verdict column would make
  // it fail.
  EXPECT_NE(
      bare.find("\nmode                  bytes per step (min/mean/max)   wire ms (mean/max)\n"),
      std::string::npos)
      << bare;
  dir.write("pixbox.dat", "COM1:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
  // The option asks for 2 while pixbox.dat says 4, so the report shows which of them wins.
  const std::string judged = seq({"info", "p.seq", "--panels", "2"}).output;
  EXPECT_NE(judged.find("wire ms (mean/max)   verdict\n"), std::string::npos) << judged;
  EXPECT_NE(judged.find("; panel count 2 (--panels; its #FRM row marked *)\n"), std::string::npos)
      << judged;
  EXPECT_NE(judged.find("#FRM, panel count 2 *"), std::string::npos) << judged;
  // The mark has to move to the chosen row, not appear on the file's row as well.
  EXPECT_EQ(judged.find("#FRM, panel count 4 *"), std::string::npos) << judged;
}

}  // namespace
}  // namespace ggx::testing
