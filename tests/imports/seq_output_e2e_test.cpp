// ggx-seq writes nowhere it must not: never over one of its own inputs, never
// past its byte limit or a file-size limit, never a standard stream's file
// replaced under it, and never a piped GIF's copy cut short by a full
// temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fseq_writer.h"
#include "gif_maker.h"
#include "imports/sequence_file.h"
#include "link/display.h"
#include "pictures/display_png.h"
#include "seq_e2e_fixture.h"
#include "support/child_process.h"

namespace ggx::testing {
namespace {

using SeqOutputE2eTest = SeqE2eTest;

// An FSEQ 2.0 show of `frames` frames of 3072 channels, every one `level`, uncompressed.
std::string flatShow(int frames, std::uint8_t level) {
  FseqSpec spec;
  spec.channelCount = 3072;
  for (int f = 0; f < frames; ++f) spec.frames.emplace_back(3072, level);
  return writeFseq(spec);
}

// ggx-seq run by the shell, for redirections: `line` with GGXSEQ standing for the program.
ChildResult shell(const TempDir& dir, std::string line, const std::string& input = {}) {
  const std::string program = programPath("ggx-seq").string();
  for (std::size_t at = line.find("GGXSEQ"); at != std::string::npos; at = line.find("GGXSEQ")) {
    line.replace(at, 6, "'" + program + "'");
  }
  return runChild("/bin/sh", {"-c", line}, dir.path(), input, 120);
}

TEST_F(SeqOutputE2eTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  if (underEmulator()) GTEST_SKIP() << "redirections by the shell run the program natively";
  dir.write("show.fseq", flatShow(2, 0));
  GifMaker gif(96, 32);
  gif.frame(0, 0, 1, 1, DISPOSE_DO_NOT, 4, false, [](int, int) { return 1; });
  dir.write("a.gif", gif.finish());
  DisplayFrame frame;
  lightDisplayPixel(frame, 1, 2);
  if (pngSupported()) {
    ASSERT_EQ(writeDisplayPng((dir.path() / "a.png").string(), frame, 1), "");
  }
  dir.write("words.txt", "HELLO\n");
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                             dir.path() / "font.ttf");
  std::filesystem::create_symlink("show.fseq", dir.path() / "link.seq");
  std::filesystem::create_hard_link(dir.path() / "words.txt", dir.path() / "hard.seq");
  const std::vector<std::string> before = files();
  // The command (GGXSEQ the program) and the input the message names.
  struct Case {
    std::string line;
    std::string output;
    std::string input;
  };
  std::vector<Case> cases = {
      {"GGXSEQ fseq show.fseq -o show.fseq", "show.fseq", "show.fseq"},
      {"GGXSEQ fseq show.fseq -o link.seq", "link.seq", "show.fseq"},
      {"GGXSEQ fseq ./link.seq -o show.fseq", "show.fseq", "./link.seq"},
      {"GGXSEQ gif a.gif -o a.gif", "a.gif", "a.gif"},
      {"GGXSEQ text --file words.txt -o hard.seq", "hard.seq", "words.txt"},
      {"GGXSEQ text HI --font font.ttf -o font.ttf", "font.ttf", "font.ttf"},
      {"GGXSEQ text - -o words.txt < words.txt", "words.txt", "(standard input)"},
      {"GGXSEQ fseq show.fseq -o - >> show.fseq", "-", "show.fseq"},
      {"GGXSEQ fseq show.fseq -o /dev/stdout >> show.fseq", "/dev/stdout", "show.fseq"},
  };
  if (pngSupported()) cases.push_back({"GGXSEQ png -o a.png a.png", "a.png", "a.png"});
  const std::string fseq = dir.read("show.fseq");
  const std::string words = dir.read("words.txt");
  for (const Case& each : cases) {
    const ChildResult result = shell(dir, each.line);
    EXPECT_EQ(result.exitStatus, 2) << each.line;
    EXPECT_EQ(result.errors, "ggx-seq: cannot write " + each.output + ": it is the input " +
                                 each.input + ", which the sequence would replace\n")
        << each.line;
    EXPECT_EQ(dir.read("show.fseq"), fseq) << each.line;
    EXPECT_EQ(dir.read("words.txt"), words) << each.line;
    EXPECT_EQ(files(), before) << each.line;
  }
  // A pattern's name is no file, whatever the folder holds.
  EXPECT_EQ(seq({"pattern", "bar", "-q", "--frames", "1", "-o", "bar"}).exitStatus, 0);
}

TEST_F(SeqOutputE2eTest, AFileSizeLimitIsAFailedWriteThatLeavesNothing) {
  if (underEmulator()) GTEST_SKIP() << "the limit would be the emulator's";
  dir.write("long.fseq", flatShow(200, 0xFF));
  const ChildResult result = shell(dir, "ulimit -f 64; exec GGXSEQ fseq long.fseq -o x.seq");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "ggx-seq: cannot write x.seq: File too large\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"long.fseq"}));
}

TEST_F(SeqOutputE2eTest, AGifFromAPipeIsRefusedWhenItsCopyCannotBeWhole) {
  if (underEmulator()) GTEST_SKIP() << "the folder of its own is mounted by the shell";
  if (runChild("/usr/bin/unshare", {"-m", "true"}, dir.path(), "").exitStatus != 0) {
    GTEST_SKIP() << "no mount namespace of its own (needs root)";
  }
  // 5000 one-pixel frames: some 130 KB of GIF, into a temporary folder of 64 KB.
  GifMaker gif(96, 32);
  for (int f = 0; f < 5000; ++f) {
    gif.frame(f % 96, f / 96 % 32, 1, 1, DISPOSE_BACKGROUND, 4, false, [](int, int) { return 1; });
  }
  const std::string bytes = gif.finish();
  ASSERT_GT(bytes.size(), 100'000u);
  std::filesystem::create_directory(dir.path() / "tmp");
  const std::string program = programPath("ggx-seq").string();
  const ChildResult result =
      runChild("/usr/bin/unshare",
               {"-m", "/bin/sh", "-c",
                "mount -t tmpfs -o size=64k tmpfs tmp && TMPDIR=$PWD/tmp exec '" + program +
                    "' gif /dev/stdin -o piped.seq"},
               dir.path(), bytes, 120);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "ggx-seq: /dev/stdin: cannot copy it to read it twice: disk full (the temporary "
            "folder, TMPDIR)\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"tmp"}));
}

TEST_F(SeqOutputE2eTest, TextIsReadNoFurtherThanDrawingCanUse) {
  const std::string endless(4'000'001, 'y');
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"text", "--file", "/dev/zero", "-o", "a.seq"}, ""},
      {{"text", "-", "-o", "a.seq"}, endless},
  };
  for (const auto& [args, input] : cases) {
    const ChildResult result = seq(args, input);
    EXPECT_EQ(result.exitStatus, 1) << args[1];
    EXPECT_EQ(result.errors, "ggx-seq: the text is too long (more than 4000000 bytes)\n");
    EXPECT_LT(result.peakKilobytes, memoryBound(32 * 1024)) << args[1];
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(SeqOutputE2eTest, AConversionWritesNoMoreThanItsByteLimit) {
  // Every pixel lit, 16 KB a frame: the limit is met at the write that would pass it.
  dir.write("lit.fseq", flatShow(100, 0xFF));
  const ChildResult grown = seq({"fseq", "lit.fseq", "-o", "lit.seq", "--max-bytes", "1000000"});
  EXPECT_EQ(grown.exitStatus, 1);
  EXPECT_EQ(grown.errors,
            "ggx-seq: cannot write lit.seq: the sequence grows past the limit of 1000000 bytes "
            "(--max-bytes N raises it)\n");
  const ChildResult streamed = seq({"fseq", "lit.fseq", "-o", "-", "--max-bytes", "1000000"});
  EXPECT_EQ(streamed.exitStatus, 1);
  EXPECT_LE(streamed.output.size(), 1'000'000u);
  EXPECT_EQ(seq({"fseq", "lit.fseq", "-o", "lit.seq", "--max-bytes", "2000000"}).exitStatus, 0);

  // Sizes known at once are refused at once: standing text is one frame
  // over and over (2.7 GB of one character).
  const ChildResult standing =
      seq({"text", "\u2588", "--direction", "none", "--frames", "1000000", "-o", "block.seq"});
  EXPECT_EQ(standing.exitStatus, 1);
  EXPECT_EQ(standing.errors.rfind("ggx-seq: the scrolling text takes 27", 0), 0u)
      << standing.errors;
  EXPECT_NE(standing.errors.find(" bytes, more than the limit of 2000000000 (--max-bytes N "
                                 "raises it)\n"),
            std::string::npos);

  // The limit holds exactly what the text takes, known before it is made.
  ASSERT_EQ(seq({"text", "HI", "-q", "-o", "hi.seq"}).exitStatus, 0);
  const std::string size = std::to_string(std::filesystem::file_size(dir.path() / "hi.seq"));
  const std::string less = std::to_string(std::stoull(size) - 1);
  EXPECT_EQ(seq({"text", "HI", "-q", "-o", "hi.seq", "--max-bytes", size}).exitStatus, 0);
  const ChildResult short_ = seq({"text", "HI", "-o", "hi.seq", "--max-bytes", less});
  EXPECT_EQ(short_.exitStatus, 1);
  EXPECT_EQ(short_.errors, "ggx-seq: the scrolling text takes " + size +
                               " bytes, more than the limit of " + less +
                               " (--max-bytes N raises it)\n");
  EXPECT_EQ(seq({"info", "hi.seq", "--max-bytes", "5"}).errors,
            "ggx-seq: info takes no --max-bytes\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"hi.seq", "lit.fseq", "lit.seq"}));
}

TEST_F(SeqOutputE2eTest, AReplacedFileKeepsItsPlaceItsModeAndItsReaders) {
  if (underEmulator()) GTEST_SKIP() << "redirections by the shell run the program natively";
  const std::string bar = seq({"pattern", "bar", "--frames", "1"}).output;
  ASSERT_NE(bar, "");
  // A name for the file standard output already is: written there, after what it held.
  dir.write("log.txt", "before\n");
  const ChildResult appended =
      shell(dir, "GGXSEQ pattern bar --frames 1 -o /dev/stdout >> log.txt");
  EXPECT_EQ(appended.exitStatus, 0) << appended.errors;
  EXPECT_EQ(dir.read("log.txt"), "before\n" + bar);
  EXPECT_EQ(appended.errors.rfind("/dev/stdout: 1 frame,", 0), 0u) << appended.errors;

  // The permissions of the file replaced.
  dir.write("private.seq", "old");
  ASSERT_EQ(chmod((dir.path() / "private.seq").c_str(), 0640), 0);
  ASSERT_EQ(seq({"pattern", "bar", "--frames", "1", "-o", "private.seq"}).exitStatus, 0);
  struct stat entry {};
  ASSERT_EQ(stat((dir.path() / "private.seq").c_str(), &entry), 0);
  EXPECT_EQ(entry.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.read("private.seq"), bar);

  // A name as long as a folder allows still has a temporary file beside it.
  const std::string longName = std::string(251, 'n') + ".seq";
  const ChildResult longest = seq({"pattern", "bar", "--frames", "1", "-q", "-o", longName});
  EXPECT_EQ(longest.exitStatus, 0) << longest.errors;
  EXPECT_EQ(dir.read(longName), bar);

  // An empty name is refused before the conversion starts.
  dir.write("long.fseq", flatShow(3, 0));
  const ChildResult empty = seq({"fseq", "long.fseq", "-o", ""});
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_EQ(empty.errors, "ggx-seq: -o takes a file name (- for standard output)\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"log.txt", "long.fseq", longName, "private.seq"}));
}

TEST_F(SeqOutputE2eTest, AFontThatWouldTakeGigabytesIsRefusedWithinItsMemory) {
  // 2000 glyphs each declaring a 64 KB bitmap, none of it given: 130 KB of
  // font that FreeType would open into 128 MB.
  std::string font =
      "STARTFONT 2.1\nFONT -test-wide-medium-r-normal--24-240-75-75-c-80-iso10646-1\n"
      "SIZE 24 75 75\nFONTBOUNDINGBOX 2040 32 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 24\n"
      "FONT_DESCENT 8\nENDPROPERTIES\nCHARS 2000\n";
  for (int c = 0; c < 2000; ++c) {
    font += "STARTCHAR g" + std::to_string(c) + "\nENCODING " + std::to_string(c + 32) +
            "\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 2040 255 0 0\nBITMAP\nENDCHAR\n";
  }
  font += "ENDFONT\n";
  dir.write("wide.bdf", font);
  const ChildResult result = seq({"text", "A", "--font", "wide.bdf", "-o", "a.seq"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "ggx-seq: the font wide.bdf needs more than 64 MB to be read: it is too big or "
            "damaged\n");
  EXPECT_LT(result.peakKilobytes, memoryBound(96 * 1024));
  EXPECT_EQ(files(), (std::vector<std::string>{"wide.bdf"}));
}

}  // namespace
}  // namespace ggx::testing
