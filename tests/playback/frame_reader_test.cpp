#include "playback/frame_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "playback/sequence_text.h"
#include "services/text_source.h"
#include "support/sequence_model.h"

namespace ggx {
namespace {

using testing::frameOf;
using testing::Pixel;
using testing::pixelData;

FieldReader readerOf(std::string text) {
  return FieldReader(std::make_unique<MemorySource>(std::move(text)));
}

struct Assembled {
  bool complete = false;
  DisplayFrame frame;
  std::vector<std::string> rest;  ///< the fields left after the frame
};

Assembled assemble(const std::string& text) {
  FieldReader fields = readerOf(text);
  const std::string first = fields.next();
  Assembled result;
  FrameReader reader;
  result.complete = reader.assemble(fields, first, result.frame);
  while (!fields.atEnd()) result.rest.push_back(fields.next());
  return result;
}

TEST(FrameReader, DecodesTheDataBehindTheStartTag) {
  const Assembled a = assemble(testing::frameLine("BQA8AA==") + "\nnext");
  EXPECT_TRUE(a.complete);
  DisplayFrame expected;
  expected.panel(2)[31] = 0x10;
  EXPECT_EQ(a.frame, expected);
  EXPECT_EQ(a.rest, std::vector<std::string>{"next"});
}

TEST(FrameReader, AnEmptyFrameIsDark) {
  EXPECT_EQ(assemble(testing::frameLine("") + "\nx").frame, DisplayFrame{});
}

TEST(FrameReader, AFrameOverSeveralLinesLosesTheFirstCharacterOfEachFurtherLine) {
  const Assembled a = assemble("<Frame length=\"1\">BQA8\nxAA==</Frame>\nnext");
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.frame, frameOf({{5, 60}}));
  EXPECT_EQ(a.rest, std::vector<std::string>{"next"});
}

TEST(FrameReader, LongLinesAreGatheredWhole) {
  std::vector<Pixel> all;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) all.push_back({y, x});
  }
  const std::string line = testing::frameLine(pixelData(all));  // three fields
  ASSERT_GT(line.size(), 2 * kMaxFieldLength);
  const Assembled a = assemble(line + "\nnext");
  EXPECT_TRUE(a.complete);
  DisplayFrame lit;
  for (auto& panel : lit.panels) panel.fill(0xFF);
  EXPECT_EQ(a.frame, lit);
  EXPECT_EQ(a.rest, std::vector<std::string>{"next"});
}

TEST(FrameReader, DataWithoutLessThanGoesOnIntoFurtherFields) {
  // "/Frame" stands in the tag, so the text is complete after one field; the
  // data runs on: "Qx" is a short group, dropped; the next field's first
  // group "AA" is decoded although short (0x00 0x00 0x00, completing the
  // record); "<" ends.
  const Assembled a = assemble("<Frame x=\"/Frame\">BQA8Qx\nAA\n<\nnext");
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.frame, frameOf({{5, 60}}));
  EXPECT_EQ(a.rest, std::vector<std::string>{"next"});

  // A text that ends with its start tag leaves no group at all: the next
  // field's first group is decoded however short ("A": 0x03 0xF0 0x00 begins
  // the record (3, 0), which "AAAA" completes).
  const Assembled b = assemble("<Frame x=\"/Frame\">\nA\nAAAA<\nnext");
  EXPECT_TRUE(b.complete);
  EXPECT_EQ(b.frame, frameOf({{3, 0}}));
  EXPECT_EQ(b.rest, std::vector<std::string>{"next"});
}

TEST(FrameReader, TheFilesLastFieldCanCompleteAFrameButNothingMore) {
  std::vector<Pixel> all;
  for (int y = 0; y < kDisplayRows; ++y) {
    for (int x = 0; x < kDisplayColumns; ++x) all.push_back({y, x});
  }
  DisplayFrame lit;
  for (auto& panel : lit.panels) panel.fill(0xFF);
  const struct {
    std::string text;
    bool complete;
    DisplayFrame frame;
  } cases[] = {
      // Cut short: no "/Frame" to the end; no "<" after the data to the end.
      {"<Frame length=\"1\">BQA8AA==\nAAAA\nBBBB\n", false, {}},
      {"<Frame length=\"1\">BQA8AA==/Frame\nAAAA\nAAAA\n", false, {}},
      {"<Frame length=\"1\">BQA8AA==/Frame", false, {}},
      {"<Frame x=\"/Frame\">BQA8Qx\nAA", false, {}},
      // The last line gathers the closing tag, with or without its line end.
      {"<Frame length=\"1\">BQA8\nxAA==</Frame>", true, frameOf({{5, 60}})},
      {"<Frame length=\"1\">BQA8\r\nxAA==</Frame>\r\n", true, frameOf({{5, 60}})},
      // The last field holds the end of the data.
      {"<Frame x=\"/Frame\">BQA8Qx\nAAAA<", true, frameOf({{5, 60}})},
      // A line of three fields that is the file's last.
      {testing::frameLine(pixelData(all)), true, lit},
      {testing::frameLine(pixelData(all)) + "\r\n", true, lit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const Assembled a = assemble(c.text);
    EXPECT_EQ(a.complete, c.complete);
    if (c.complete) {
      EXPECT_EQ(a.frame, c.frame);
    }
    EXPECT_TRUE(a.rest.empty());
  }
}

TEST(FrameReader, TheTextsFirstEqualsSignPlacesTheStartTag) {
  // No "=" before the data: the start tag ends at the first ">" from the
  // second character, so the data begins "BQA8"; but the fill "=" is the
  // text's first "=", which moves the start to the ">" after it.
  EXPECT_EQ(assemble("<Frame>BQA8AA==><Frame/Frame>\nx").frame, DisplayFrame{});
  EXPECT_EQ(assemble("<Frame>BQA8AAAA</Frame>\nx").frame, frameOf({{5, 60}}));
  // No ">" after the "=": the data starts at the text's first character.
  EXPECT_EQ(assemble("AAAAAB8AXwA=<Frame length/Frame\nx").frame, frameOf({{0, 0}, {31, 95}}));
}

// Random frame texts: the reader must do exactly what the plain model does
// (tests/support/sequence_model.h): frame, outcome and the fields it leaves unread.
TEST(FrameReader, AgreesWithThePlainStepsOnRandomText) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "<Frame length=\"50\">", "=", ">", "<", "/Frame", "</Frame>", "/Fr", "ame", "\n", "\r\n",
      ",", "x", "  ", "\"", "AAAA", "B8", "==", "Xw", "<Frame", "BQ", "A8", "AA==", "\t",
      "\xC3\xA9", "/", "+", "BQA8AAAA", "AAAAAB8AXwA=", "BQA8AAAA", "AAAAAB8AXwA=", "\"/Frame\">\n", "A\n", "AB\n"};
  // clang-format on
  std::mt19937 random(20091225);
  int completeFrames = 0, litFrames = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text = "Frame length";
    const int count = std::uniform_int_distribution<int>(1, 30)(random);
    for (int i = 0; i < count; ++i) {
      if (std::uniform_int_distribution<int>(0, 60)(random) == 0) {
        text += std::string(std::uniform_int_distribution<std::size_t>(4000, 4200)(random), 'A');
      } else {
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      }
    }
    FieldReader plainFields = readerOf(text);
    FieldReader fields = readerOf(text);
    const std::string first = plainFields.next();
    ASSERT_EQ(fields.next(), first);
    const testing::model::Frame plain = testing::model::assembleFrame(plainFields, first);
    DisplayFrame frame;
    FrameReader reader;
    const bool complete = reader.assemble(fields, first, frame);
    ASSERT_EQ(complete, plain.complete) << text;
    // A frame cut short leaves behind what was decoded of it.
    ASSERT_EQ(frame, plain.frame) << text;
    if (complete) {
      ++completeFrames;
      if (frame != DisplayFrame{}) ++litFrames;
    }
    while (!plainFields.atEnd()) ASSERT_EQ(fields.next(), plainFields.next()) << text;
    ASSERT_TRUE(fields.atEnd()) << text;
  }
  // The cases must reach decoding, not only stop early.
  EXPECT_GT(completeFrames, 400);
  EXPECT_GT(litFrames, 150);
}

}  // namespace
}  // namespace ggx
