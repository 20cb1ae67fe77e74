// ggx-seq against inputs made to cost far more than they weigh, and against
// output names that are not plain files: what it refuses, how much memory it
// takes doing so, and that nothing is left behind in the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fseq_writer.h"
#include "gif_maker.h"
#include "imports/sequence_file.h"
#include "seq_e2e_fixture.h"
#include "support/child_process.h"

namespace ggx::testing {
namespace {

using SeqHostileE2eTest = SeqE2eTest;

// An FSEQ 2.0 file of `channels` x `frames` channels at `level` (dark unless told) in one zstd
// block, compressed as a stream (so the encoder keeps the window asked for), with the header's
// frame count given apart when it should lie.
std::string zstdShow(std::uint32_t channels, std::uint32_t frames, int windowLog = 0,
                     std::uint32_t headerFrames = 0, char level = '\0') {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (windowLog > 0) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
  std::string block(1 << 16, '\0');
  std::size_t made = 0;
  const std::string zeros(1 << 20, level);
  // All of it fed before the end is asked for, so the encoder cannot fit the
  // window to the input.
  std::uint64_t left = std::uint64_t{channels} * frames;
  const auto compress = [&](std::size_t count, ZSTD_EndDirective end) {
    ZSTD_inBuffer in{zeros.data(), count, 0};
    std::size_t pending = 1;
    while (in.pos < in.size || (end == ZSTD_e_end && pending != 0)) {
      if (block.size() - made < (1 << 15)) block.resize(block.size() * 2);
      ZSTD_outBuffer out{block.data() + made, block.size() - made, 0};
      pending = ZSTD_compressStream2(context, &out, &in, end);
      made += out.pos;
    }
  };
  while (left > 0) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    compress(count, ZSTD_e_continue);
    left -= count;
  }
  compress(0, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  block.resize(made);

  std::string file = "PSEQ";
  putLittle(file, 40, 2);  // channel data offset
  file += '\0';            // version 2.0
  file += '\2';
  putLittle(file, 40, 2);  // variable headers: none
  putLittle(file, channels, 4);
  putLittle(file, headerFrames != 0 ? headerFrames : frames, 4);
  file += '\x19';                // 25 ms
  file += '\0';                  // flags
  file += '\1';                  // zstd
  file += '\1';                  // one block
  file += '\0';                  // no sparse ranges
  file += '\0';                  // reserved
  file += std::string(8, '\0');  // unique id
  putLittle(file, 0, 4);         // the block's first frame
  putLittle(file, block.size(), 4);
  return file + block;
}

TEST_F(SeqHostileE2eTest, AFrameCountPastTheLimitIsRefusedUnlessTheLimitIsRaised) {
  // 200 million one-channel frames in a few kilobytes.
  dir.write("bomb.fseq", zstdShow(1, 1000, 0, 200'000'000));
  const ChildResult bomb = seq({"fseq", "bomb.fseq", "-o", "bomb.seq"});
  EXPECT_EQ(bomb.exitStatus, 1);
  EXPECT_EQ(bomb.errors,
            "ggx-seq: bomb.fseq: the file holds 200000000 frames, more than the limit of 1000000 "
            "(--max-frames N raises it)\n");
  EXPECT_LT(bomb.peakKilobytes, memoryBound(32 * 1024));

  dir.write("small.fseq", zstdShow(3072, 5));
  const ChildResult refused = seq({"fseq", "small.fseq", "-o", "small.seq", "--max-frames", "4"});
  EXPECT_EQ(refused.exitStatus, 1);
  const ChildResult raised = seq({"fseq", "small.fseq", "-o", "small.seq", "--max-frames", "5"});
  EXPECT_EQ(raised.exitStatus, 0) << raised.errors;
  EXPECT_EQ(seq::readSequenceText(dir.read("small.seq")).frames.size(), 5u);

  const std::pair<std::vector<std::string>, std::string> usage[] = {
      {{"pattern", "bar", "--frames", "100000000"},
       "ggx-seq: bad frame count 100000000 (1 to 1000000)\n"},
      {{"fseq", "small.fseq", "-o", "a.seq", "--max-frames", "0"},
       "ggx-seq: bad frame limit 0 (1 to 2147483647)\n"},
      {{"info", "small.seq", "--max-frames", "5"}, "ggx-seq: info takes no --max-frames\n"},
  };
  for (const auto& [args, errors] : usage) {
    const ChildResult result = seq(args);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors, errors);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"bomb.fseq", "small.fseq", "small.seq"}));
}

TEST_F(SeqHostileE2eTest, FramesPastTheByteLimitEvenWhenDarkAreRefusedBeforeAnyIsRead) {
  // 200 million frames within a raised frame limit: 6.4 GB even if all were dark.
  dir.write("bomb.fseq", zstdShow(1, 1000, 0, 200'000'000));
  const ChildResult result = seq({"fseq", "bomb.fseq", "-o", "bomb.seq", "--max-frames",
                                  "2147483647", "--width", "1", "--height", "1"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors,
            "ggx-seq: cannot write bomb.seq: the sequence of 200000000 frames takes at least "
            "6400000161 bytes, more than the limit of 2000000000 (--max-bytes N raises it)\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"bomb.fseq"}));
}

TEST_F(SeqHostileE2eTest, AZstdFrameAskingForAHugeWindowIsRefusedWithoutAllocatingIt) {
  // Two frames, 6 KB of content, in a frame that asks for a 128 MB window.
  dir.write("wide.fseq", zstdShow(3072, 2, 27));
  const ChildResult result = seq({"fseq", "wide.fseq", "-o", "wide.seq"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors.rfind("ggx-seq: wide.fseq: block 1 does not decompress: ", 0), 0u)
      << result.errors;
  EXPECT_LT(result.peakKilobytes, memoryBound(32 * 1024));
  EXPECT_EQ(files(), (std::vector<std::string>{"wide.fseq"}));
}

TEST_F(SeqHostileE2eTest, TheFirstFailedWriteEndsTheConversion) {
  // A million frames into a device that is always full: refused at the first
  // buffer written, long before the frames are all decompressed.
  dir.write("long.fseq", zstdShow(1, 1'000'000));
  const ChildResult result = seq({"fseq", "long.fseq", "-o", "/dev/full"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.errors.find("\nggx-seq: cannot write /dev/full: No space left on device\n"),
            std::string::npos)
      << result.errors;
  struct stat device {};
  ASSERT_EQ(stat("/dev/full", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
}

TEST_F(SeqHostileE2eTest, EverySignalThatEndsTheProgramRemovesTheHalfWrittenFile) {
  // No core files in the folder from the signals that would leave one.
  const rlimit noCore{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  // Every pixel lit: 330 MB of sequence, written long after the signal comes.
  dir.write("long.fseq", zstdShow(3072, 20000, 0, 0, '\xff'));
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                              SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE};
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer takes a fault for its own, to report it.
  signals.push_back(SIGSEGV);
#endif
  for (const int signalNumber : signals) {
    ChildOptions options;
    options.program = programPath("ggx-seq").string();
    options.args = {"fseq", "long.fseq", "-o", "show.seq"};
    options.workingDir = dir.path();
    options.timeoutSeconds = 120;
    ChildProcess child(options);
    ASSERT_TRUE(child.started());
    // Until the temporary file beside show.seq, whatever its name, has frames in it.
    bool writing = false;
    for (int i = 0; i < 60000 && !writing; ++i) {
      for (const std::string& name : files()) {
        std::error_code ignored;
        if (name != "long.fseq" && std::filesystem::file_size(dir.path() / name, ignored) > 40000) {
          writing = true;
        }
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << signalNumber;
    child.sendSignal(signalNumber);
    const ChildResult result = child.finish();
    EXPECT_EQ(result.signal, signalNumber) << result.errors;
    EXPECT_EQ(files(), (std::vector<std::string>{"long.fseq"})) << signalNumber;
  }
}

TEST_F(SeqHostileE2eTest, TextTooLongToDrawIsRefusedBeforeItsPictureIsAllocated) {
  // A bitmap font that claims an ascent of a million pixels for 24-pixel glyphs.
  dir.write("tall.bdf",
            "STARTFONT 2.1\nFONT -test-tall-medium-r-normal--24-240-75-75-c-80-iso10646-1\n"
            "SIZE 24 75 75\nFONTBOUNDINGBOX 8 24 0 -4\nSTARTPROPERTIES 3\n"
            "FONT_ASCENT 1000000\nFONT_DESCENT 4\nPIXEL_SIZE 24\nENDPROPERTIES\nCHARS 1\n"
            "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 2 0 0\nBITMAP\nFF\nFF\n"
            "ENDCHAR\nENDFONT\n");
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "AB\n";
  dir.write("lines.txt", lines);
  dir.write("long.txt", std::string(120000, 'W'));
  const std::vector<std::string> cases[] = {
      {"text", "--file", "lines.txt", "--size", "256", "--direction", "up", "-o", "a.seq"},
      {"text", "--file", "long.txt", "--size", "256", "-o", "a.seq"},
      {"text", "--file", "lines.txt", "--font", "tall.bdf", "--size", "24", "--direction", "down",
       "-o", "a.seq"},
  };
  for (const auto& args : cases) {
    const ChildResult result = seq(args);
    EXPECT_EQ(result.exitStatus, 1) << args[2];
    EXPECT_EQ(result.errors, "ggx-seq: the text is too long (more than 1000000 pixels)\n");
    EXPECT_LT(result.peakKilobytes, memoryBound(64 * 1024)) << args[2];
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"lines.txt", "long.txt", "tall.bdf"}));
}

TEST_F(SeqHostileE2eTest, AGifOfManySmallFramesOnAHugeScreenKeepsOneCanvas) {
  // 8192 x 2048 (the most pixels a picture may have), twenty one-pixel
  // frames each disposing to the previous picture: a few hundred bytes.
  GifMaker gif(8192, 2048);
  for (int f = 0; f < 20; ++f) {
    gif.frame(100 * f, 50 * f, 1, 1, DISPOSE_PREVIOUS, 5, false, [](int, int) { return 1; });
  }
  const std::string bytes = gif.finish();
  EXPECT_LT(bytes.size(), 1000u);
  dir.write("huge.gif", bytes);
  const ChildResult result = seq({"gif", "huge.gif", "-o", "huge.seq"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(seq::readSequenceText(dir.read("huge.seq")).frames.size(), 20u);
  // The 64 MB canvas, and nothing of its size beside it.
  EXPECT_LT(result.peakKilobytes, memoryBound(96 * 1024));

  const ChildResult limited = seq({"gif", "huge.gif", "-o", "limited.seq", "--max-frames", "19"});
  EXPECT_EQ(limited.exitStatus, 1);
  EXPECT_EQ(limited.errors,
            "ggx-seq: huge.gif: the GIF holds more than 19 frames, the limit (--max-frames N "
            "raises it)\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"huge.gif", "huge.seq"}));
}

TEST_F(SeqHostileE2eTest, AGifOfManyFramesIsWrittenWithoutHoldingThem) {
  // 40000 frames of one pixel each: 1 MB of GIF; gathered before the
  // sequence was written, the frames took 15 MB, and twice that as their
  // store grew.
  constexpr int kFrames = 40000;
  GifMaker gif(96, 32);
  for (int f = 0; f < kFrames; ++f) {
    gif.frame(f % 96, f / 96 % 32, 1, 1, DISPOSE_BACKGROUND, 4, false, [](int, int) { return 1; });
  }
  dir.write("long.gif", gif.finish());
  const ChildResult result = seq({"gif", "long.gif", "-o", "long.seq", "-q"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_LT(result.peakKilobytes, memoryBound(16 * 1024));
  std::size_t frames = 0;
  DisplayFrame last;
  const std::string text = dir.read("long.seq");
  EXPECT_NE(text.find(" frameCount=\"40000\""), std::string::npos);
  seq::readSequenceText(text, [&](const DisplayFrame& frame) {
    ++frames;
    last = frame;
  });
  EXPECT_EQ(frames, std::size_t{kFrames});
  DisplayFrame expected;
  lightDisplayPixel(expected, (kFrames - 1) / 96 % 32, (kFrames - 1) % 96);
  EXPECT_EQ(last, expected);

  // The frames are counted before they are read: a pipe, which cannot be read
  // twice, is copied to a temporary file first, which is gone afterwards.
  GifMaker small(96, 32);
  small.frame(0, 0, 1, 1, DISPOSE_DO_NOT, 4, false, [](int, int) { return 1; });
  const ChildResult piped = seq({"gif", "/dev/stdin", "-o", "piped.seq", "-q"}, small.finish());
  EXPECT_EQ(piped.exitStatus, 0) << piped.errors;
  EXPECT_NE(dir.read("piped.seq").find(" frameCount=\"1\""), std::string::npos);
  EXPECT_EQ(files(), (std::vector<std::string>{"long.gif", "long.seq", "piped.seq"}));
}

TEST_F(SeqHostileE2eTest, InfoTalliesFramesWithoutHoldingThem) {
  // 100000 frames of one lit pixel: 4 MB of file, 38 MB had the frames been kept.
  DisplayFrame frame;
  lightDisplayPixel(frame, 3, 4);
  std::string text = seq::sequenceHeader(100000);
  const std::string line = "    " + seq::frameLine(frame, 40) + "\r\n";
  for (int i = 0; i < 100000; ++i) text += line;
  dir.write("long.seq", text + seq::sequenceFooter());
  const ChildResult result = seq({"info", "long.seq"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.output.rfind("long.seq: 100000 frames played\nlit pixels per frame: 1 to 1, "
                                "1.0 on average\n",
                                0),
            0u)
      << result.output;
  EXPECT_LT(result.peakKilobytes, memoryBound(28 * 1024));

  // Settings come from regular files only: these would never end.
  dir.write("short.seq", seq::sequenceHeader(1) + line + seq::sequenceFooter());
  const std::filesystem::path fifo = dir.path() / "fifo.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string config : {"/dev/zero", "fifo.dat"}) {
    const ChildResult refused = seq({"info", "short.seq", "--config", config});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.errors, "ggx-seq: cannot read " + config + ": not a regular file\n");
  }
}

TEST_F(SeqHostileE2eTest, InfoReadsTheFileBlockByBlockNeverWhole) {
  // 3000 full frames, 40 and 60 ms by turns: 49 MB of file, which info once
  // read whole (and copied again for its reader).
  DisplayFrame full;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) lightDisplayPixel(full, y, x);
  }
  std::string text = seq::sequenceHeader(3000);
  for (int i = 0; i < 3000; ++i)
    text += "    " + seq::frameLine(full, i % 2 == 0 ? 40 : 60) + "\r\n";
  dir.write("full.seq", text + seq::sequenceFooter());
  // Given back before the child is forked, whose peak would count it.
  std::string().swap(text);
  const ChildResult result = seq({"info", "full.seq"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.output.rfind("full.seq: 3000 frames played\nlit pixels per frame: 3072 to 3072, "
                                "3072.0 on average\n",
                                0),
            0u)
      << result.output;
  EXPECT_NE(result.output.find("\nframe lengths in the file: 40 to 60 ms"), std::string::npos)
      << result.output;
  EXPECT_LT(result.peakKilobytes, memoryBound(16 * 1024));
}

TEST_F(SeqHostileE2eTest, WhatOutputNamesStandForDecidesHowTheyAreWritten) {
  const auto blank = [](const std::string& output) {
    return std::vector<std::string>{"pattern", "chequer", "--frames", "1", "-o", output};
  };
  const std::string chequer = seq({"pattern", "chequer", "--frames", "1"}).output;
  ASSERT_NE(chequer, "");

  // "-": standard output, as without -o; fseq's summary then goes to standard error.
  EXPECT_EQ(seq(blank("-")).output, chequer);
  dir.write("two.fseq", zstdShow(3072, 2));
  const ChildResult fseqOut = seq({"fseq", "two.fseq", "-o", "-"});
  EXPECT_EQ(fseqOut.exitStatus, 0) << fseqOut.errors;
  EXPECT_EQ(seq::readSequenceText(fseqOut.output).frames.size(), 2u);
  EXPECT_EQ(fseqOut.errors.rfind("-: 2 frames of 25 ms from FSEQ 2.0", 0), 0u) << fseqOut.errors;

  // A symbolic link to a regular file: the file it names is replaced, the link stays.
  dir.write("real.seq", "old");
  std::filesystem::create_symlink("real.seq", dir.path() / "link.seq");
  ASSERT_EQ(seq(blank("link.seq")).exitStatus, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.seq"));
  EXPECT_EQ(dir.read("real.seq"), chequer);

  // A link to standard output: written there, nothing made in its place.
  std::filesystem::create_symlink("/proc/self/fd/1", dir.path() / "out.seq");
  const ChildResult viaLink = seq(blank("out.seq"));
  EXPECT_EQ(viaLink.exitStatus, 0) << viaLink.errors;
  EXPECT_EQ(viaLink.output, chequer);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "out.seq"));

  // A link to nothing, and a folder, are refused.
  std::filesystem::create_symlink("missing/x.seq", dir.path() / "dangling.seq");
  const ChildResult dangling = seq(blank("dangling.seq"));
  EXPECT_EQ(dangling.exitStatus, 1);
  EXPECT_EQ(dangling.errors,
            "ggx-seq: cannot write dangling.seq: it is a symbolic link to nothing\n");
  std::filesystem::create_directory(dir.path() / "folder");
  const ChildResult folder = seq(blank("folder"));
  EXPECT_EQ(folder.exitStatus, 1);
  EXPECT_EQ(folder.errors, "ggx-seq: cannot write folder: Is a directory\n");

  // A FIFO is written into, and stays a FIFO.
  const std::filesystem::path fifo = dir.path() / "pipe.seq";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildOptions options;
  options.program = programPath("ggx-seq").string();
  options.args = blank("pipe.seq");
  options.workingDir = dir.path();
  ChildProcess child(options);
  std::string read;
  {
    const int fd = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
      read.append(buffer, static_cast<std::size_t>(got));
    close(fd);
  }
  const ChildResult written = child.finish();
  EXPECT_EQ(written.exitStatus, 0) << written.errors;
  EXPECT_EQ(read, chequer);
  struct stat entry {};
  ASSERT_EQ(lstat(fifo.c_str(), &entry), 0);
  EXPECT_TRUE(S_ISFIFO(entry.st_mode));
  EXPECT_EQ(files(), (std::vector<std::string>{"dangling.seq", "folder", "link.seq", "out.seq",
                                               "pipe.seq", "real.seq", "two.fseq"}));
}

}  // namespace
}  // namespace ggx::testing
