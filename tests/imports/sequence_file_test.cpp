/*
 * Checks that a sequence file's text and its frames turn into each other without loss, and that
 * the timing report gives the right numbers. Frames are built pixel by pixel or by makePattern,
 * written as text, then read back twice: by a small decoder kept here and by readSequenceText, so
 * an error shared by writer and reader still shows. The later tests cover the frame lengths found
 * in text fed in pieces, the bytes each step mode sends, and the report's verdict on whether a
 * configured delay leaves time for those bytes. The tests share helper functions but no state, so
 * they run in any order.
 */
#include "imports/sequence_file.h"

#include <gtest/gtest.h>

#include <random>

#include <string_view>

#include "imports/patterns.h"
#include "imports/sequence_info.h"

namespace ggx::seq {
namespace {

// The test's own base64 decoder, so the maker is not checked only against its own reader.
std::vector<std::uint8_t> decodeBase64(std::string_view text) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  // Holds the bits not yet given out, newest lowest; older ones shift off the top or are dropped
  // by the cast to a byte. For "BQA8", the values 1, 16, 0 and 60 give the bytes 5, 0 and 60.
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    // Padding ends the data. The two or four bits then left in the accumulator are filler and are
    // never pushed as a byte.
    if (c == '=') break;
    const auto value = alphabet.find(c);
    EXPECT_NE(value, std::string_view::npos) << "not base64: " << c;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// The lines come back without their CR LF, and a CR LF at the very end adds no empty line. The
// check below for a frame on the last line relies on that.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// Each lit pixel is four bytes: row, 0, column, 0. Pixel (5, 60) is 05 00 3C 00, which takes two
// padding characters; the two corners make eight bytes and take one.
TEST(SequenceFile, EncodesTheRecordsOfLitPixelsInBase64) {
  DisplayFrame frame;
  lightDisplayPixel(frame, 5, 60);
  EXPECT_EQ(base64Encode(frameRecords(frame)), "BQA8AA==");
  DisplayFrame corners;
  lightDisplayPixel(corners, 0, 0);
  lightDisplayPixel(corners, 31, 95);
  EXPECT_EQ(base64Encode(frameRecords(corners)), "AAAAAB8AXwA=");
  EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{'M', 'a', 'n'}), "TWFu");
  EXPECT_EQ(frameLine(DisplayFrame{}, 50), "<Frame length=\"50\"></Frame>");
}

// The records come from the frame's set bits and the base64 three bytes at a
// time; both against the plain forms: every pixel tested in reading order, and
// six bits a character.
TEST(SequenceFile, RecordsAndBase64MatchThePlainFormsOnRandomFrames) {
  // The fixed seed gives the same frames on every run, so a failing round can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 50; ++round) {
    DisplayFrame frame;
    const auto density = random() % 9;  // none lit to all lit
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < kDisplayRows; ++y) {
      for (int x = 0; x < kDisplayColumns; ++x) {
        // A density of 0 skips every pixel and 8 skips none, because the remainder is at most 7.
        if (random() % 8 >= density) continue;
        lightDisplayPixel(frame, y, x);
        expected.insert(expected.end(),
                        {static_cast<std::uint8_t>(y), 0, static_cast<std::uint8_t>(x), 0});
      }
    }
    ASSERT_EQ(frameRecords(frame), expected) << round;
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Sizes from 0 to 39 meet each remainder by three, and so each amount of padding, many times
  // over.
  for (std::size_t size = 0; size < 40; ++size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    std::string expected;
    for (std::size_t bit = 0; bit < size * 8; bit += 6) {
      unsigned value = 0;
      for (std::size_t k = bit; k < bit + 6; ++k) {
        // Bits past the last byte count as zero. One byte thus makes two characters, the second
        // with four zero bits at its end, and the padding loop adds two more.
        const unsigned b = k < size * 8 ? (bytes[k / 8] >> (7 - k % 8)) & 1u : 0u;
        value = value * 2 + b;
      }
      expected += kAlphabet[value];
    }
    while (expected.size() % 4 != 0) expected += '=';
    ASSERT_EQ(base64Encode(bytes), expected) << size;
  }
}

// Every pattern written out and read back with the test's own decoder gives
// the same frames, and its lines have the shape the driver's reader needs.
TEST(SequenceFile, AFramesBytesAreKnownFromItsLitPixelsAlone) {
  // Lit counts at every base64 remainder, none and all; lengths of 1 to 6 digits.
  for (const int lit : {0, 1, 2, 3, 4, 1535, 3072}) {
    DisplayFrame frame;
    // Fills in reading order: 1535 pixels are rows 0 to 14 whole and 95 pixels of row 15.
    for (int i = 0; i < lit; ++i)
      lightDisplayPixel(frame, i / kDisplayColumns, i % kDisplayColumns);
    for (const int length : {1, 50, 600000}) {
      // The size includes the four-space indent and the CR LF. One lit pixel at 50 ms is a
      // 35-character frame line, so 41 bytes.
      EXPECT_EQ(frameBytes(lit, length), ("    " + frameLine(frame, length) + "\r\n").size())
          << lit << " lit, " << length << " ms";
    }
  }
}

TEST(SequenceFile, PatternsDecodeBackToTheirFrames) {
  for (const PatternInfo& info : patterns()) {
    // A count of 0 asks for the pattern's own default number of frames.
    EXPECT_EQ(makePattern(info.name, 0)->size(), static_cast<std::size_t>(info.defaultFrames));
    const auto frames = makePattern(info.name, 24);
    ASSERT_TRUE(frames) << info.name;
    const std::string text = sequenceFileText(*frames, 40);
    const std::vector<std::string> all = lines(text);

    // A frame line holds "Frame length" and "/Frame" but never "Frames", so this search stops at
    // the section's opening line and not at a frame.
    std::size_t section = 0;
    while (section < all.size() && all[section].find("Frames") == std::string::npos) ++section;
    ASSERT_LT(section, all.size()) << info.name;
    for (std::size_t i = 0; i < section; ++i) {
      EXPECT_EQ(all[i].find("Frame length"), std::string::npos) << info.name;
    }

    std::vector<DisplayFrame> decoded;
    for (std::size_t i = section + 1; i < all.size(); ++i) {
      const std::string& line = all[i];
      if (line.find("Frame length") == std::string::npos) continue;
      EXPECT_LT(i + 1, all.size()) << "a frame on the last line is never played";
      EXPECT_EQ(line.find(','), std::string::npos);
      const std::size_t equals = line.find('=');
      // Starting two past the equals sign steps over it and the opening quote. The payload is what
      // lies between this bracket and the next "<".
      const std::size_t close = line.find('>', equals + 2);
      ASSERT_NE(close, std::string::npos);
      const std::size_t end = line.find('<', close);
      ASSERT_NE(end, std::string::npos);
      EXPECT_NE(line.find("/Frame", end), std::string::npos);
      const auto records = decodeBase64(std::string_view(line).substr(close + 1, end - close - 1));
      ASSERT_EQ(records.size() % 4, 0u);
      DisplayFrame frame;
      for (std::size_t r = 0; r < records.size(); r += 4) {
        // Rows end at 31 and columns at 95, so the second and fourth bytes of a record have
        // nothing to carry.
        EXPECT_EQ(records[r + 1], 0);
        EXPECT_EQ(records[r + 3], 0);
        lightDisplayPixel(frame, records[r], records[r + 2]);
      }
      decoded.push_back(frame);
    }
    EXPECT_EQ(decoded, *frames) << info.name;

    const SequenceContents read = readSequenceText(text);
    EXPECT_TRUE(read.hasFrameSection);
    EXPECT_EQ(read.framesNotPlayed, 0);
    EXPECT_EQ(read.frames, *frames) << info.name;
  }
}

// The result of locatePixel is dereferenced as it is, so y and x must name a pixel of the display.
bool litIn(const DisplayFrame& frame, int y, int x) {
  const auto at = locatePixel(y, x);
  return testPixel(frame.panel(at->panel), at->row, at->column);
}

TEST(SequenceFile, PatternsHoldWhatTheirNamesSay) {
  const auto bar = *makePattern("bar", 3);
  DisplayFrame column2;
  for (int y = 0; y < 32; ++y) lightDisplayPixel(column2, y, 2);
  EXPECT_EQ(bar.at(2), column2);

  const auto bounce = *makePattern("bounce", 40);
  DisplayFrame turned;
  // The dot is in row 31 at frame 31, row 30 at frame 32 and row 29 at frame 33, while its column
  // keeps advancing.
  lightDisplayPixel(turned, 31 - 2, 33);  // turned back at the bottom edge after frame 31
  EXPECT_EQ(bounce.at(33), turned);

  const auto chequer = *makePattern("chequer", 2);
  // The two bytes are complements: the pixels lit in one frame are the dark ones of the next.
  EXPECT_EQ(chequer[0].panel(1)[0], 0x55);
  EXPECT_EQ(chequer[1].panel(1)[0], 0xAA);

  // The scroll ends with the picture in its place, however long it runs.
  for (int frames : {1, 48, 100}) EXPECT_EQ(makePattern("scroll", frames)->back(), panelNumbers());
  const auto scroll = *makePattern("scroll", 2);
  // The top of the digit 1 stands in columns 23 and 24, one column further right a frame earlier.
  EXPECT_TRUE(litIn(scroll[0], 1, 25));
  EXPECT_FALSE(litIn(scroll[1], 1, 25));
  EXPECT_TRUE(litIn(scroll[1], 1, 23));
  // An unknown name gives an empty result, which callers must test before dereferencing.
  EXPECT_FALSE(makePattern("nothing", 1));
}

TEST(SequenceFile, ReaderSkipsWhatTheDriverSkips) {
  const std::string text =
      "<Frame length=\"1\">AAAAAA==</Frame>\n"  // before the frame section
      "<Frames>\n"
      "<Frame length=\"50\">BQA8AA==</Frame>\n"
      "other text, <Frame length=\"5\"></Frame>\n"
      "<Frame length=\"50\">AAAAAA==</Frame>\n";  // the file's last line
  const SequenceContents read = readSequenceText(text);
  // The frame before the section is neither returned nor counted; the one on the last line is left
  // out but counted in framesNotPlayed.
  ASSERT_EQ(read.frames.size(), 2u);
  // Pixel (5, 60) is column 12 of panel 2. With six bytes a row that is byte 5 * 6 + 1 = 31, bit 4
  // counted from the lowest, hence 0x10.
  EXPECT_EQ(read.frames[0].panel(2)[31], 0x10);
  // An empty payload is still a frame, a dark one, and text ahead of the tag does not hide it.
  EXPECT_EQ(read.frames[1], DisplayFrame{});
  EXPECT_EQ(read.framesNotPlayed, 1);
}

// info reads a file block by block, so a length may come cut anywhere.
TEST(SequenceInfo, FrameLengthsAreFoundHoweverTheTextIsCut) {
  const std::string text =
      "<Frame length=\"40\">QUJD</Frame>\r\n<Frame length=\"\">x</Frame>\r\n"
      "<FFrame length=\"1234567890123\">y</Frame>\r\n<Frame length=\"7";
  const std::vector<int> whole = frameLengthsOf(text);
  // The empty length yields nothing, the long one keeps its first nine digits, and the doubled F
  // must not make the scanner miss the tag that starts at the second F.
  EXPECT_EQ(whole, (std::vector<int>{40, 123456789, 7}));
  // Both ends are included: a cut at 0 feeds every character alone, a cut at the size feeds the
  // text in one piece.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    std::vector<int> lengths;
    FrameLengthScanner scanner([&](int length) { lengths.push_back(length); });
    scanner.feed(std::string_view(text).substr(0, cut));
    for (const char c : text.substr(cut)) scanner.feed({&c, 1});
    // The text stops right after the 7, so only here is it known that no further digit follows.
    scanner.finish();
    EXPECT_EQ(lengths, whole) << cut;
  }
}

TEST(SequenceInfo, CountsTheEscapedBytesOfEveryMode) {
  const DisplayFrame dark;
  EXPECT_EQ(stepBytes(StepMode::Whole1, dark), 100u);
  EXPECT_EQ(stepBytes(StepMode::Whole2, dark), 198u);
  EXPECT_EQ(stepBytes(StepMode::Whole3, dark), 294u);
  EXPECT_EQ(stepBytes(StepMode::Whole4, dark), 392u);
  EXPECT_EQ(stepBytes(StepMode::RollLeft, dark), 16u);
  EXPECT_EQ(stepBytes(StepMode::RollDown, dark), 32u);
  EXPECT_EQ(stepBytes(StepMode::Export, dark), 512u);

  DisplayFrame edge;  // column 47 of panel 1 lit in rows 1 to 6: payload byte 126, escaped
  // Rows 1 to 6 set bits 1 to 6 of the column's byte: 2 + 4 + 8 + 16 + 32 + 64 = 126.
  for (int y = 1; y <= 6; ++y) lightDisplayPixel(edge, y, 47);
  EXPECT_EQ(stepBytes(StepMode::RollLeft, edge), 17u);
  EXPECT_EQ(stepBytes(StepMode::RollRight, edge), 16u);
  // A whole frame is packed by rows, so these six pixels fall into six separate bytes and none of
  // them becomes 126.
  EXPECT_EQ(stepBytes(StepMode::Whole1, edge), 100u);
  EXPECT_NEAR(wireMs(392), 68.06, 0.01);
}

// The suggested F_delay is what the report calls kept for a frame without
// escaped bytes, with room for a few of them.
TEST(SequenceInfo, SuggestedFDelaysAreKeptForEachPanelCount) {
  const std::vector<DisplayFrame> frames(1);
  for (const auto& [panels, delay] :
       std::vector<std::pair<int, int>>{{0, 20}, {1, 20}, {2, 40}, {3, 60}, {4, 70}, {7, 70}}) {
    // Each value is the wire time rounded up to the next ten: 100 bytes take about 17.4 ms and
    // give 20, 392 take 68.06 and give 70. A count of 0 is treated as 1 and 7 as 4.
    EXPECT_EQ(suggestedFDelay(panels), delay) << panels;
    Settings settings;
    settings.panelCount = panels;
    settings.fDelay = suggestedFDelay(panels);
    const std::string report = infoReport("x.seq", frames, 0, false, &settings, "pixbox.dat");
    const std::size_t row = report.find(" * ");
    EXPECT_NE(report.find("keeps F_delay", row), std::string::npos) << report;
    // The verdict must come before the row's line end; otherwise another row's verdict could
    // satisfy the search.
    EXPECT_LT(report.find("keeps F_delay", row), report.find('\n', row)) << report;
  }
  EXPECT_NEAR(wholeFrameWireMs(4), 68.06, 0.01);
}

TEST(SequenceInfo, SaysWhereAModeCannotKeepItsDelay) {
  const std::vector<DisplayFrame> frames(3);
  Settings settings;
  settings.fDelay = 50;
  settings.hDelay = 2;
  settings.vDelay = 100;
  const std::string report = infoReport("x.seq", frames, 0, false, &settings, "pixbox.dat");
  EXPECT_NE(report.find("x.seq: 3 frames played\n"), std::string::npos);
  // Cuts the report from the label to the end of its line, so that a verdict in another row cannot
  // pass for this one.
  const auto lineOf = [&](std::string_view label) {
    const std::size_t at = report.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    return report.substr(at, report.find('\n', at) - at);
  };
  EXPECT_NE(lineOf("#FRM, panel count 1").find("keeps F_delay 50 ms"), std::string::npos);
  EXPECT_NE(lineOf("#FRM, panel count 3")
                .find("CANNOT KEEP IT: F_delay 50 ms outruns the line, "
                      "a step needs up to 51.0 ms"),
            std::string::npos);
  EXPECT_NE(lineOf("#FRM, panel count 4").find("68.1 ms"), std::string::npos);
  // Sixteen bytes need about 2.8 ms, more than the 2 ms allowed; rolling up sends 32 bytes in
  // about 5.6 ms, well inside 100.
  EXPECT_NE(lineOf("#RL roll left").find("CANNOT KEEP IT: H_delay 2 ms"), std::string::npos);
  EXPECT_NE(lineOf("#RU roll up").find("keeps V_delay 100 ms"), std::string::npos);
  EXPECT_NE(lineOf("#W export record").find("512"), std::string::npos);
  EXPECT_NE(lineOf("#FRM, panel count 1 *").find("keeps"), std::string::npos);  // count 0 acts as 1

  // Settings may be null, and a single frame takes the singular in the heading.
  EXPECT_NE(infoReport("one.seq", std::span(frames).first(1), 0, false, nullptr, "pixbox.dat")
                .find("one.seq: 1 frame played\n"),
            std::string::npos);

  // With no delay set there is nothing to keep, so the report states that instead of a failure,
  // even for three panels.
  settings.fDelay = 0;
  settings.panelCount = 3;
  const std::string undelayed = infoReport("x.seq", frames, 0, false, &settings, "pixbox.dat");
  EXPECT_NE(undelayed.find("#FRM, panel count 3 *"), std::string::npos);
  EXPECT_NE(undelayed.find("no F_delay: steps go out as fast as the line takes them"),
            std::string::npos);
}

}  // namespace
}  // namespace ggx::seq
