#include "playback/frame_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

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

// Fields after the text has run out: a text that ended inside a group (or
// gave nothing) leaves that group behind, and the next field's first four
// characters are one group however short; a text that ended with a whole
// group leaves the next field to be taken as it is. Records run on across.
TEST(FrameDecoder, FurtherFieldsBeginWithAShortGroupOnlyAfterAShortEnd) {
  const struct {
    const char* text;  ///< taken with take, the text before the fields
    std::vector<std::string> fields;
    bool ended;
    std::vector<Pixel> lit;
  } cases[] = {
      // "Qx" dropped; "AA" decoded short (0x00 0x00 0x00) completes (5, 60).
      {"BQA8Qx", {"AA", "<"}, true, {{5, 60}}},
      // A whole last group: "AAAA" completes the record; "<" ends.
      {"BQA8", {"AAAA<"}, true, {{5, 60}}},
      // A whole last group: the next field's short "AA" is dropped in its
      // turn and "AAAA" is then decoded short, as one group of four.
      {"BQA8", {"AA", "AAAA", "<"}, true, {{5, 60}}},
      // Nothing taken at all: the first field's "A" is decoded short (0x03
      // 0xF0 0x00 begins (3, 0)); the field after it starts afresh.
      {"", {"A", "AAAA<"}, true, {{3, 0}}},
      // An empty field gives no group: the one after it begins short ("A"
      // completes (5, 60); "AA" gives (0, 0) from the record "AAAA" began).
      {"BQA8", {"", "A"}, false, {{5, 60}}},
      {"BQA8", {"AAAA", "", "AA", "<"}, true, {{5, 60}, {0, 0}}},
      // A short group holding "<" ends the data; so does one after it.
      {"BQA8Qx", {"A<", "AAAA"}, true, {}},
      {"BQA8Qx", {"AAAAA<"}, true, {{5, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FrameDecoder decoder;
    decoder.restart();
    decoder.take(c.text);
    bool ended = false;
    for (const std::string& field : c.fields) {
      if (ended) break;
      ended = decoder.takeNextField(field);
    }
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(decoder.ended(), c.ended);
    EXPECT_EQ(decoder.frame(), frameOf(c.lit));
  }
}

TEST(FrameDecoder, RestartDarkensTheFrame) {
  FrameDecoder decoder;
  decoder.restart();
  decoder.take("BQA8AA==<");
  decoder.restart();
  EXPECT_FALSE(decoder.ended());
  EXPECT_EQ(decoder.frame(), DisplayFrame{});
}

// The frame of `text` on one decoding path, taken in pieces cut at `cuts`.
std::pair<DisplayFrame, bool> onPath(BlockPath path, std::string_view text,
                                     const std::vector<std::size_t>& cuts) {
  FrameDecoder decoder(path);
  decoder.restart();
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    if (cut <= at || cut > text.size()) continue;
    decoder.take(text.substr(at, cut - at));
    at = cut;
  }
  decoder.take(text.substr(at));
  return {decoder.frame(), decoder.ended()};
}

// The vector paths against the portable one: every byte at every place of a
// block among whole blocks of records on and off the display, and random
// frames with some characters damaged, taken in random pieces.
TEST(FrameDecoder, EveryPathDecodesAsThePortableOne) {
  const std::vector<BlockPath> paths = availableBlockPaths();
  std::mt19937 random(4);
  const auto records = [&](int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
      bytes.insert(
          bytes.end(),
          {static_cast<std::uint8_t>(random() % 40), static_cast<std::uint8_t>(random()),
           static_cast<std::uint8_t>(random() % 110), static_cast<std::uint8_t>(random())});
    }
    return testing::base64(bytes);
  };
  for (std::size_t place = 0; place < 16; ++place) {
    for (int value = 0; value < 256; ++value) {
      std::string text = records(12);
      text[16 + place] = static_cast<char>(value);
      for (const BlockPath path : paths) {
        ASSERT_EQ(onPath(path, text, {}), onPath(BlockPath::Portable, text, {}))
            << "place " << place << " value " << value << " path " << static_cast<int>(path);
      }
    }
  }
  for (int round = 0; round < 300; ++round) {
    std::string text = records(static_cast<int>(random() % 800));
    const auto damaged = random() % 4;
    for (std::size_t i = 0; i < damaged && !text.empty(); ++i) {
      text[random() % text.size()] = static_cast<char>(random());
    }
    std::vector<std::size_t> cuts;
    for (auto n = random() % 5; n > 0; --n) cuts.push_back(random() % (text.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    for (const BlockPath path : paths) {
      ASSERT_EQ(onPath(path, text, cuts), onPath(BlockPath::Portable, text, cuts))
          << "round " << round << " path " << static_cast<int>(path);
    }
  }
}

}  // namespace
}  // namespace ggx
