/*
 * Builds FSEQ files in memory with the test writer, reads them back through FseqReader and
 * compares the display frames with ones worked out separately. The lit nodes of a frame number
 * feed both sides: they become channel bytes for the file and pixels for the expected picture, so
 * a slip in decoding or mapping shows as a difference. Reading takes two steps in a fixed order,
 * open for the header and then readFrames for the pictures, and each reports trouble as text,
 * empty for success. Damaged files are made by overwriting header or block table bytes of good
 * ones, while the warning and hint tests work on headers alone.
 */
#include "imports/fseq_reader.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <sstream>
#include <tuple>

#include "fseq_writer.h"

namespace ggx::seq {
namespace {

using testing::FseqSpec;
using testing::writeFseq;

// The pixels frame f lights, as node numbers of a 96 x 32 model: a few spread
// over the display that move from frame to frame.
std::vector<int> litNodes(int f) {
  // Frame 0 lights nodes 0, 509, 1018, 1527, 2036 and 2545, and each later frame shifts them by
  // 37, wrapping at 3072. As 37 shares no factor with 3072 and the six gaps are uneven, no two of
  // the first 3072 frames are alike, so a skipped, repeated or swapped frame cannot pass for the
  // right one.
  std::vector<int> nodes;
  for (int k = 0; k < 6; ++k) nodes.push_back((f * 37 + k * 509) % 3072);
  return nodes;
}

// What frame f must show with the default layout (rows from the top left):
// drawn from the node numbers, not through the mapping code.
DisplayFrame expectedFrame(int f) {
  // Nodes run along the rows: node 509 is row 5, column 29, since 5 * 96 + 29 = 509.
  DisplayFrame frame;
  for (const int node : litNodes(f)) lightDisplayPixel(frame, node / 96, node % 96);
  return frame;
}

// The model's channels for frame f: lit nodes at 200 in one of their
// channels, every other channel just under the threshold.
std::vector<std::uint8_t> modelChannels(int f, int channelsPerPixel) {
  // The lit channel of a node changes with the frame, so with three channels per pixel each of
  // them has to be able to light the pixel alone. In frame 4 the first node is 148 and 4 % 3 is 1,
  // which puts the 200 at index 148 * 3 + 1 = 445.
  std::vector<std::uint8_t> channels(static_cast<std::size_t>(3072 * channelsPerPixel), 127);
  for (const int node : litNodes(f)) {
    channels[static_cast<std::size_t>(node * channelsPerPixel + (f % channelsPerPixel))] = 200;
  }
  return channels;
}

// An empty problem means that both steps succeeded. After a failure in readFrames, frames still
// holds what was delivered before it.
struct Read {
  std::string problem;
  FseqHeader header;
  std::vector<DisplayFrame> frames;
};

// Only open is given the stream, so it has to outlive the readFrames call. The header is copied
// before the early return, and a file refused by open yields no frames.
Read readAll(const std::string& bytes, const MatrixMapping& mapping = {}) {
  std::istringstream in(bytes);
  FseqReader reader;
  Read result;
  result.problem = reader.open(in);
  result.header = reader.header();
  if (!result.problem.empty()) return result;
  result.problem = reader.readFrames(mapping, [&](const DisplayFrame& frame) {
    result.frames.push_back(frame);
    return true;
  });
  return result;
}

// A file of `count` frames of the 3072 single-colour channels.
FseqSpec plainSpec(int version, int compression, int count, std::vector<int> blocks = {}) {
  // Without a block list a compressed file gets one block. An entry is used again until the frames
  // run out: ten frames with {4} make blocks of 4, 4 and 2.
  FseqSpec spec;
  spec.version = version;
  spec.compression = compression;
  spec.channelCount = 3072;
  spec.blockFrames = std::move(blocks);
  for (int f = 0; f < count; ++f) spec.frames.push_back(modelChannels(f, 1));
  return spec;
}

TEST(FseqReader, EveryKindOfFileGivesTheFramesWritten) {
  struct Case {
    const char* name;
    FseqSpec spec;
  };
  FseqSpec spare = plainSpec(2, 1, 12, {5});
  spare.spareTableEntries = 3;
  spare.mediaFile = "C:\\Shows\\jingle bells.mp3";
  const Case cases[] = {
      {"version 1", plainSpec(1, 0, 9)},
      {"version 2 uncompressed", plainSpec(2, 0, 9)},
      {"zstd, one block", plainSpec(2, 1, 9)},
      {"zstd, blocks of 1, 4 and 2 frames", plainSpec(2, 1, 9, {1, 4, 2})},
      {"zlib, blocks of 2 frames", plainSpec(2, 2, 9, {2})},
      {"zstd with spare table entries and a media file", spare},
  };
  for (const Case& c : cases) {
    const Read read = readAll(writeFseq(c.spec));
    ASSERT_EQ(read.problem, "") << c.name;
    EXPECT_EQ(read.header.majorVersion, c.spec.version) << c.name;
    EXPECT_EQ(read.header.stepTimeMs, 25) << c.name;
    // The counts must agree first: the loop below runs over the frames read and would not notice
    // missing ones.
    ASSERT_EQ(read.frames.size(), c.spec.frames.size()) << c.name;
    for (std::size_t f = 0; f < read.frames.size(); ++f) {
      EXPECT_EQ(read.frames[f], expectedFrame(static_cast<int>(f))) << c.name << ", frame " << f;
    }
  }
  EXPECT_EQ(readAll(writeFseq(spare)).header.mediaFile, "C:\\Shows\\jingle bells.mp3");
}

TEST(FseqReader, SparseRangesAndAnRgbModelAtAStartChannel) {
  // Two ranges: channels 1-30 (another prop, fully on) and the matrix's 9216
  // RGB channels from channel 101; both compressions.
  for (const int compression : {0, 1, 2}) {
    // Only the stored channels are in a frame's data, packed together, so channel 101 lies at
    // offset 30. A reader that took channel numbers for offsets would miss the model.
    FseqSpec spec;
    spec.compression = compression;
    spec.ranges = {{0, 30}, {100, 9216}};
    spec.channelCount = 30 + 9216;
    spec.blockFrames = {3};
    for (int f = 0; f < 7; ++f) {
      std::vector<std::uint8_t> frame(30, 255);
      const std::vector<std::uint8_t> model = modelChannels(f, 3);
      frame.insert(frame.end(), model.begin(), model.end());
      spec.frames.push_back(frame);
    }
    MatrixMapping mapping;
    // Counted from 1, while the ranges count from 0: this is the range that starts at 100.
    mapping.startChannel = 101;
    mapping.channelsPerPixel = 3;
    const Read read = readAll(writeFseq(spec), mapping);
    ASSERT_EQ(read.problem, "") << compression;
    ASSERT_EQ(read.frames.size(), 7u);
    for (std::size_t f = 0; f < 7; ++f) {
      EXPECT_EQ(read.frames[f], expectedFrame(static_cast<int>(f))) << compression << ", " << f;
    }
    EXPECT_EQ(describeStoredChannels(read.header), "1-30, 101-9316");
  }
}

TEST(FseqReader, AModelAcrossARangeGapReadsTheGapDark) {
  // The model starts at channel 1, but the file stores only channels 1-96
  // (the top row) and 193-288 (the third row).
  FseqSpec spec;
  // Channels 97-192, the second row, are in neither range. Channel 193 follows channel 96 directly
  // in the data, so reading without regard to the ranges would light rows 0 and 1 instead of 0 and
  // 2.
  spec.ranges = {{0, 96}, {192, 96}};
  spec.channelCount = 192;
  spec.frames.push_back(std::vector<std::uint8_t>(192, 255));
  const Read read = readAll(writeFseq(spec));
  ASSERT_EQ(read.problem, "");
  DisplayFrame expected;
  for (int x = 0; x < 96; ++x) {
    lightDisplayPixel(expected, 0, x);
    lightDisplayPixel(expected, 2, x);
  }
  EXPECT_EQ(read.frames.at(0), expected);
}

TEST(FseqReader, ThousandsOfFramesInBlocksOfManySizes) {
  // 3000 frames in blocks of 1 to 40 frames: more than 255 blocks, so the
  // block count takes the extended bits as well.
  const FseqSpec spec = plainSpec(2, 1, 3000, {1, 2, 13, 5, 40, 3, 1, 2});
  const std::string bytes = writeFseq(spec);
  std::istringstream in(bytes);
  FseqReader reader;
  ASSERT_EQ(reader.open(in), "");
  EXPECT_GT(reader.header().blocks.size(), 255u);
  int f = 0;
  // Mismatches are counted rather than reported one by one, so that a reader out of step by one
  // frame gives one failure and not thousands.
  int wrong = 0;
  const std::string problem = reader.readFrames({}, [&](const DisplayFrame& frame) {
    if (frame != expectedFrame(f)) ++wrong;
    ++f;
    return true;
  });
  EXPECT_EQ(problem, "");
  EXPECT_EQ(f, 3000);
  EXPECT_EQ(wrong, 0);
}

TEST(FseqReader, BlocksEndingOnTheDecompressionBuffersEdgeAreWhole) {
  // 3072 channels: a block of 64 frames decompresses to exactly 3 x 64 KiB,
  // so its last piece fills the reader's buffer to the brim.
  for (const int compression : {1, 2}) {
    // The counts lie one below, on and one above a multiple of 64. With 65 the last block holds a
    // single frame, with 128 there are two full blocks. The last frame is the one to go missing if
    // output still waiting in a full buffer is dropped.
    for (const int count : {63, 64, 65, 127, 128, 129, 192}) {
      const Read read = readAll(writeFseq(plainSpec(2, compression, count, {64})));
      EXPECT_EQ(read.problem, "") << "compression " << compression << ", " << count << " frames";
      ASSERT_EQ(read.frames.size(), static_cast<std::size_t>(count));
      EXPECT_EQ(read.frames.back(), expectedFrame(count - 1));
    }
  }
}

TEST(FseqReader, AZstdFrameAskingForAHugeWindowIsRefused) {
  // Two frames of 3072 channels, compressed with a 128 MB window declared:
  // the reader must not allocate it for 6 KB of content.
  std::string data;
  for (int f = 0; f < 2; ++f) {
    const std::vector<std::uint8_t> channels = modelChannels(f, 1);
    data.append(channels.begin(), channels.end());
  }
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 27);
  // With the content size left out, the zstd frame header tells the decoder only the window, not
  // how little data follows.
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  std::string block(ZSTD_compressBound(data.size()), '\0');
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ZSTD_outBuffer out{block.data(), block.size(), 0};
  // Fed before it is ended, so the encoder cannot shrink the window to the input.
  ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
  // Zero means the zstd frame is complete and flushed; anything else would leave a cut block,
  // which would fail for the wrong reason.
  ASSERT_EQ(ZSTD_compressStream2(context, &out, &in, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  block.resize(out.pos);

  FseqSpec spec = plainSpec(2, 1, 2);
  std::string file = writeFseq(spec);
  // Swap the writer's block for this one: the table's single entry says its size.
  const std::size_t dataOffset = static_cast<std::uint8_t>(file[4]) |
                                 static_cast<std::size_t>(static_cast<std::uint8_t>(file[5])) << 8;
  file = file.substr(0, dataOffset) + block;
  // The table starts at byte 32 with 8 bytes per block: the first frame's number, then the
  // compressed size, both little-endian. The size of block 1 is therefore in bytes 36 to 39.
  for (int i = 0; i < 4; ++i) {
    file[32 + 4 + static_cast<std::size_t>(i)] = static_cast<char>(block.size() >> (8 * i));
  }
  const Read read = readAll(file);
  EXPECT_NE(read.problem.find("block 1 does not decompress"), std::string::npos) << read.problem;
  EXPECT_TRUE(read.frames.empty());
}

TEST(FseqReader, AReceiverThatStopsEndsTheReading) {
  const std::string bytes = writeFseq(plainSpec(2, 1, 50, {7}));
  std::istringstream in(bytes);
  FseqReader reader;
  ASSERT_EQ(reader.open(in), "");
  int seen = 0;
  // The tenth frame is the third of the second block, so the stop comes in the middle of a block.
  // It counts as success, and the receiver is not called again.
  EXPECT_EQ(reader.readFrames({}, [&](const DisplayFrame&) { return ++seen < 10; }), "");
  EXPECT_EQ(seen, 10);
}

TEST(FseqReader, AModelTheStoredChannelsMissOrCutShortIsWarnedAbout) {
  FseqHeader header;
  header.channelCount = 3072;
  MatrixMapping from5000;
  from5000.startChannel = 5000;
  MatrixMapping rgb;
  rgb.channelsPerPixel = 3;
  FseqHeader sparse = header;
  sparse.ranges = {{6000, 1000}, {20000, 2072}};
  // The ranges are out of order on purpose: 6001-8071 comes before 5000-6000. Together they leave
  // no gap, so no warning is due.
  FseqHeader covering = header;  // the model's channels 5000-8071 stored in two runs
  covering.ranges = {{6000, 2071}, {4999, 1001}};
  using Warnings = std::vector<std::string>;
  // A header without ranges stores channels 1 to its channel count. The model from 5000 ends at
  // 5000 + 3072 - 1 = 8071. Lists are compared whole, so an extra warning or another order fails
  // as well.
  const std::tuple<FseqHeader, MatrixMapping, Warnings> cases[] = {
      {header, {}, {}},
      {header,
       rgb,
       {"the model's channels end at 9216, the file's at 3072; the pixels past them stay dark"}},
      {header,
       from5000,
       {"the file stores channels 1-3072, none of the model's channels 5000-8071; every frame is "
        "dark"}},
      {sparse,
       {},
       {"the file stores channels 6001-7000, 20001-22072, none of the model's channels 1-3072; "
        "every frame is dark"}},
      {sparse,
       from5000,
       {"the model's channels start at 5000, the file's stored ones at 6001; the pixels before "
        "them stay dark",
        "the file does not store the model's channels 7001-8071; those pixels stay dark"}},
      {covering, from5000, {}},
  };
  for (const auto& [stored, mapping, warnings] : cases) {
    EXPECT_EQ(storedChannelsWarnings(stored, mapping), warnings);
  }
}

TEST(FseqReader, RgbChannelsReadAsSingleColourAreHinted) {
  const std::string hint =
      "the file's channels from 1 to its last, 9216, are 3 for each of the model's 3072 pixels: "
      "for RGB nodes give --channels-per-pixel 3";
  FseqHeader rgbFile;
  rgbFile.channelCount = 9216;
  MatrixMapping single;
  MatrixMapping rgb;
  rgb.channelsPerPixel = 3;
  FseqHeader singleFile;
  singleFile.channelCount = 3072;
  FseqHeader sparseRgb;  // channels 101-9316 of a bigger show: the model starts at 101
  sparseRgb.channelCount = 9216;
  sparseRgb.ranges = {{100, 9216}};
  MatrixMapping from101;
  from101.startChannel = 101;
  // The hint needs a mapping of one channel per pixel and a file with three times as many: 9216 /
  // 3072 = 3. Once the mapping says 3, or the file has only 3072 channels, there is nothing to
  // suggest.
  EXPECT_EQ(channelsPerPixelHint(rgbFile, single), hint);
  EXPECT_EQ(channelsPerPixelHint(rgbFile, rgb), "");
  EXPECT_EQ(channelsPerPixelHint(singleFile, single), "");
  EXPECT_EQ(channelsPerPixelHint(sparseRgb, from101),
            "the file's channels from 101 to its last, 9216, are 3 for each of the model's 3072 "
            "pixels: for RGB nodes give --channels-per-pixel 3");
}

// A 32-bit little-endian number written into the file at `at`.
std::string patched(std::string bytes, std::size_t at, std::uint32_t value, int width = 4) {
  // Works on a copy, so one good file serves many cases. The bytes must already exist, and width
  // may be at most 4. For example, 60000 in two bytes is written as 0x60, 0xEA.
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  return bytes;
}

TEST(FseqReader, DamagedFilesAreNamedForWhatIsWrong) {
  const std::string uncompressed = writeFseq(plainSpec(2, 0, 4));
  const std::string zstd = writeFseq(plainSpec(2, 1, 10, {4}));  // blocks of 4, 4, 2 frames
  const std::string zlib = writeFseq(plainSpec(2, 2, 10));
  FseqSpec sparseSpec = plainSpec(2, 0, 2);
  // One range over all channels changes nothing in the picture, but gives the header's channel
  // count something to contradict.
  sparseSpec.ranges = {{0, 3072}};
  const std::string sparse = writeFseq(sparseSpec);
  const std::uint32_t zstdData =
      static_cast<std::uint8_t>(zstd[4]) | static_cast<std::uint8_t>(zstd[5]) << 8;
  const std::uint32_t zlibData =
      static_cast<std::uint8_t>(zlib[4]) | static_cast<std::uint8_t>(zlib[5]) << 8;
  const auto blockBytes = [](const std::string& file, int block) {
    const std::size_t at = 32 + static_cast<std::size_t>(block) * 8 + 4;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
      value = value << 8 | static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(i)]);
    return value;
  };
  std::string corruptZstd = zstd;
  // The first 8 bytes stay, zstd's magic number among them, so the block is still recognised and
  // fails in what follows.
  for (std::size_t i = zstdData + 8; i < zstdData + 24; ++i) corruptZstd[i] = '\x55';
  std::string corruptZlib = zlib;
  for (std::size_t i = zlibData + 4; i < zlibData + 20; ++i) corruptZlib[i] = '\x55';
  // The zlib file has a single block, which ends the file. Taking 10 bytes off both its table
  // entry and the file keeps the two in agreement, so the fault met is the unfinished stream and
  // not a table pointing past the end.
  const std::uint32_t lastZlib = blockBytes(zlib, 0);

  // Each case changes one thing. Byte 10 holds the channel count, byte 14 the frame count. With
  // 3073 channels, block 1's 4 * 3072 = 12288 bytes make three frames and leave 3069 over. The
  // zstd blocks hold 4 + 4 + 2 frames, so a header count of 11 is found short at the end, and one
  // of 9 is passed within block 3.
  const std::pair<std::string, std::string> cases[] = {
      {"GIF89a and more bytes than a header", "not an FSEQ file"},
      {uncompressed.substr(0, 20), "the file ends inside its header"},
      {patched(uncompressed, 7, 3, 1), "FSEQ version 3.0 is not one this reader knows"},
      {uncompressed.substr(0, uncompressed.size() - 100),
       "the file is cut short: it holds 3 of its 4 frames"},
      {patched(zstd, 32 + 8 + 4, 1u << 30),
       "the block table points past the end of the file: block 2"},
      {patched(sparse, 10, 3000),
       "the sparse ranges hold 3072 channels, but the header says a frame holds 3000"},
      {corruptZstd, "block 1 does not decompress"},
      {corruptZlib, "block 1 does not decompress"},
      {patched(zstd, 10, 3073), "block 1 ends inside a frame"},
      {patched(zlib, 32 + 4, lastZlib - 10).substr(0, zlib.size() - 10),
       "block 1 does not decompress: its data is cut short"},
      {patched(zstd, 14, 11), "the blocks hold 10 of the header's 11 frames"},
      {patched(zstd, 14, 9), "block 3 holds more than the header's 9 frames"},
      {patched(zstd, 32 + 8, 5),
       "block 2 starts at frame 5, but the blocks before it hold 4 frames"},
      {patched(uncompressed, 20, 5, 1), "unknown compression type 5"},
      {patched(uncompressed, 4, 60000, 2),
       "the channel data starts at byte 60000, past the file's end"},
      {patched(uncompressed, 14, 0), "the file holds no frames"},
      {patched(zstd, 21, 0, 1), "the file is compressed but its block table is empty"},
  };
  for (const auto& [bytes, problem] : cases) {
    const Read read = readAll(bytes);
    // Searched for as a part, since the message may say more. A damaged file that reads without
    // complaint gives an empty problem and fails here too.
    EXPECT_NE(read.problem.find(problem), std::string::npos)
        << "expected: " << problem << "\n     got: " << read.problem;
  }
}

}  // namespace
}  // namespace ggx::seq
