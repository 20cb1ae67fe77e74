#include "playback/frame_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "playback/sequence_text.h"

namespace ggx {
namespace {

using testing::frameOf;
using testing::Pixel;
using testing::pixelData;
using Bytes3 = std::array<std::uint8_t, 3>;

DisplayFrame decoded(std::string_view text) {
  FrameDecoder decoder;
  decoder.restart();
  decoder.take(text);
  return decoder.frame();
}

TEST(DecodeGroup, TakesTwentyFourBitsHighFirst) {
  EXPECT_EQ(decodeGroup("BQA8"), (Bytes3{0x05, 0x00, 0x3C}));
  EXPECT_EQ(decodeGroup("////"), (Bytes3{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(decodeGroup("+/+/"), (Bytes3{0xFB, 0xFF, 0xBF}));
}

TEST(DecodeGroup, ForeignCharactersFillTheFirstTwoPlacesAndEmptyTheLastTwo) {
  EXPECT_EQ(decodeGroup("AA=="), (Bytes3{0x00, 0x00, 0x00}));
  EXPECT_EQ(decodeGroup("=AAA"), (Bytes3{0xFC, 0x00, 0x00}));
  EXPECT_EQ(decodeGroup("<<<<"), (Bytes3{0xFF, 0xF0, 0x00}));
  EXPECT_EQ(decodeGroup("A*AA"), (Bytes3{0x03, 0xF0, 0x00}));
  EXPECT_EQ(decodeGroup("//*/"), (Bytes3{0xFF, 0xF0, 0x3F}));
  EXPECT_EQ(decodeGroup("///\xC3"), (Bytes3{0xFF, 0xFF, 0xC0}));
  // Characters missing from a short group count as foreign.
  EXPECT_EQ(decodeGroup("AB"), (Bytes3{0x00, 0x10, 0x00}));
  EXPECT_EQ(decodeGroup(""), (Bytes3{0xFF, 0xF0, 0x00}));
}

TEST(FrameDecoder, WorkedExamplesLightTheirPixels) {
  DisplayFrame one = decoded("BQA8AA==</Frame>");
  DisplayFrame expected;
  expected.panel(2)[31] = 0x10;
  EXPECT_EQ(one, expected);

  DisplayFrame two = decoded("AAAAAB8AXwA=<");
  expected = {};
  expected.panel(1)[0] = 0x01;
  expected.panel(4)[95] = 0x80;
  EXPECT_EQ(two, expected);
}

TEST(FrameDecoder, RecordsOffTheDisplayLightNothing) {
  EXPECT_EQ(decoded(pixelData({{40, 10}, {10, 200}, {32, 0}, {0, 96}, {255, 255}})),
            DisplayFrame{});
  DisplayFrame expected;
  expected.panel(3)[25] = 0x04;
  EXPECT_EQ(decoded(pixelData({{20, 10}, {40, 10}})), expected);
}

TEST(FrameDecoder, AGroupHoldingLessThanEndsTheData) {
  // The record after "<" would light (0, 0).
  EXPECT_EQ(decoded("BQA8AA==AA<AAAAAAAA"), frameOf({{5, 60}}));
  FrameDecoder decoder;
  decoder.restart();
  EXPECT_FALSE(decoder.take("BQA8AAAAAA"));
  EXPECT_TRUE(decoder.take("<"));  // the unfinished group "AA<" ends the data at once
  EXPECT_TRUE(decoder.ended());
  EXPECT_TRUE(decoder.take("AAAAAAAA"));
  EXPECT_EQ(decoder.frame(), frameOf({{5, 60}}));
}

TEST(FrameDecoder, AnIncompleteRecordIsDropped) {
  EXPECT_EQ(decoded("BQA8"), DisplayFrame{});
  EXPECT_EQ(decoded("BQA8AA"), DisplayFrame{});  // "AA" is an unfinished group
}

TEST(FrameDecoder, GroupsAndRecordsRunAcrossPieces) {
  std::vector<Pixel> pixels;
  for (int i = 0; i < 40; ++i) pixels.push_back({(i * 7) % 32, (i * 13) % 96});
  const std::string data = pixelData(pixels);
  const DisplayFrame expected = frameOf(pixels);
  ASSERT_EQ(decoded(data), expected);
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    FrameDecoder decoder;
    decoder.restart();
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 9)(random);
      decoder.take(std::string_view(data).substr(at, n));
      at += n;
    }
    EXPECT_EQ(decoder.frame(), expected);
  }
}

TEST(FrameDecoder, BeginTextDropsAnUnfinishedGroupButKeepsTheRecord) {
  FrameDecoder decoder;
  decoder.restart();
  decoder.take("BQA8Qx");  // row 5, column 60, then "Qx" is left unfinished
  EXPECT_EQ(decoder.pending(), 2u);
  decoder.beginText();
  EXPECT_EQ(decoder.pending(), 0u);
  EXPECT_EQ(decoder.taken(), 0u);
  decoder.take("AAAA");  // completes the record begun before
  EXPECT_EQ(decoder.frame(), frameOf({{5, 60}}));
  EXPECT_EQ(decoder.taken(), 4u);
}

TEST(FrameDecoder, TakeGroupDecodesAShortGroup) {
  FrameDecoder decoder;
  decoder.restart();
  decoder.take("AAAAAB8A");              // (0, 0) lit; row 31 begun
  EXPECT_FALSE(decoder.takeGroup("A"));  // 0x03 0xF0 0x00: column 3, record complete
  EXPECT_EQ(decoder.frame(), frameOf({{0, 0}, {31, 3}}));
  EXPECT_TRUE(decoder.takeGroup("A<"));
}

TEST(FrameDecoder, RestartDarkensTheFrame) {
  FrameDecoder decoder;
  decoder.restart();
  decoder.take("BQA8AA==<");
  decoder.restart();
  EXPECT_FALSE(decoder.ended());
  EXPECT_EQ(decoder.frame(), DisplayFrame{});
}

}  // namespace
}  // namespace ggx
