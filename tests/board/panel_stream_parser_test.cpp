#include "board/panel_stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/protocol.h"

namespace ggx::board {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes commandMessage(std::uint8_t command) {
  return {kMarker, command, 0x0D, 0x0A};
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

PanelBitmap patterned(std::uint8_t seed) {
  PanelBitmap bitmap;
  for (std::size_t i = 0; i < bitmap.size(); ++i) {
    bitmap[i] = static_cast<std::uint8_t>(seed + i * 37);
  }
  return bitmap;
}

Bytes frameLoad(int panel, const PanelBitmap& bitmap) {
  MessageBuffer buffer;
  appendFrameLoad(buffer, panel, bitmap);
  return buffer;
}

Bytes message(std::uint8_t command, const Bytes& payload) {
  MessageBuffer buffer;
  appendMessage(buffer, command, payload);
  return buffer;
}

Bytes reversed(const PanelBitmap& bitmap) {
  return Bytes(bitmap.rbegin(), bitmap.rend());
}

struct Expected {
  MessageType type;
  std::uint8_t panels;
  Bytes payload;
};

void expectMessages(const std::vector<PanelMessage>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << "message " << i;
    EXPECT_EQ(got[i].panels, want[i].panels) << "message " << i;
    EXPECT_EQ(got[i].payload, want[i].payload) << "message " << i;
  }
}

// Every message the driver sends, built by the driver's own encoder where it has one.
struct Case {
  const char* name;
  Bytes wire;
  Expected expected;
};

std::vector<Case> everyMessage() {
  const PanelBitmap picture = patterned(3);
  std::vector<Case> cases = {
      {"Blank", commandMessage(cmd::kBlank12), {MessageType::Blank, 0x18, {}}},
      {"Clear 1+2", commandMessage(cmd::kClear12), {MessageType::Clear, 0x18, {}}},
      {"Clear 3", commandMessage(cmd::kClear3), {MessageType::Clear, 0x20, {}}},
      {"Clear 4", commandMessage(cmd::kClear4), {MessageType::Clear, 0x40, {}}},
      {"Show", commandMessage(cmd::kShow12), {MessageType::Show, 0x18, {}}},
      {"StandAlone", commandMessage(cmd::kStandAlone), {MessageType::StandAlone, 0, {}}},
      {"FileId empty", {kMarker, cmd::kFileId, 0x0D, 0x0A}, {MessageType::FileId, 0, {}}},
      {"FileId AB",
       {kMarker, cmd::kFileId, 'A', 'B', 0x0D, 0x0A},
       {MessageType::FileId, 0, {'A', 'B'}}},
  };
  const std::pair<PanelOperation, MessageType> rolls[] = {
      {PanelOperation::RollLeft, MessageType::RollLeft},
      {PanelOperation::RollRight, MessageType::RollRight},
      {PanelOperation::RollUp, MessageType::RollUp},
      {PanelOperation::RollDown, MessageType::RollDown},
  };
  for (int panel = 1; panel <= 4; ++panel) {
    for (const auto& [op, type] : rolls) {
      const bool column = op == PanelOperation::RollLeft || op == PanelOperation::RollRight;
      const Bytes payload = column ? Bytes{0x7E, static_cast<std::uint8_t>(panel)}
                                   : Bytes{0x7D, 0x00, 0x0D, 0x0A, 0x7F, 0xFF};
      cases.push_back({messageTypeName(type),
                       message(panelCommand(op, panel), payload),
                       {type, panelBit(panel), payload}});
    }
    cases.push_back({"FrameLoad",
                     frameLoad(panel, picture),
                     {MessageType::FrameLoad, panelBit(panel), reversed(picture)}});
  }
  return cases;
}

TEST(PanelStreamParser, ReadsEveryMessageTheDriverSends) {
  for (const Case& c : everyMessage()) {
    PanelStreamParser parser;
    const auto got = parser.feed(c.wire);
    expectMessages(got, {c.expected});
    EXPECT_EQ(got.at(0).command, c.wire[1]) << c.name;
    EXPECT_EQ(parser.skippedBytes(), 0u) << c.name;
    EXPECT_EQ(parser.brokenMessages(), 0u) << c.name;
  }
}

TEST(PanelStreamParser, UndoesEveryEscape) {
  PanelBitmap bitmap{};
  bitmap.fill(0x7E);
  bitmap[0] = 0x7D;
  bitmap[1] = 0x7F;
  bitmap[2] = 0x7C;
  bitmap[3] = 0x80;
  bitmap[95] = 0x7D;
  const Bytes wire = frameLoad(1, bitmap);
  ASSERT_GT(wire.size(), 98u + 90u);  // escapes did double the bytes
  PanelStreamParser parser;
  expectMessages(parser.feed(wire), {{MessageType::FrameLoad, 0x08, reversed(bitmap)}});
}

TEST(PanelStreamParser, ReadsAWholeFrameStepWhoseClearHasNoLineEnd) {
  // Whole frames below three panels begin with a bare 0x7E 0xA6.
  const Bytes step = Bytes{kMarker, cmd::kClear3} + frameLoad(1, patterned(1)) +
                     frameLoad(2, patterned(2)) + Bytes{kMarker, cmd::kClear3} +
                     frameLoad(1, patterned(5));
  PanelStreamParser parser;
  expectMessages(parser.feed(step), {
                                        {MessageType::Clear, 0x20, {}},
                                        {MessageType::FrameLoad, 0x08, reversed(patterned(1))},
                                        {MessageType::FrameLoad, 0x10, reversed(patterned(2))},
                                        {MessageType::Clear, 0x20, {}},
                                        {MessageType::FrameLoad, 0x08, reversed(patterned(5))},
                                    });
  EXPECT_EQ(parser.skippedBytes(), 0u);
}

TEST(PanelStreamParser, GivesTheSameMessagesWhateverTheReadBoundaries) {
  Bytes stream;
  std::vector<Expected> expected;
  for (const Case& c : everyMessage()) {
    stream = stream + c.wire;
    expected.push_back(c.expected);
  }
  stream = stream + Bytes{kMarker, cmd::kClear3} + frameLoad(3, patterned(9));
  expected.push_back({MessageType::Clear, 0x20, {}});
  expected.push_back({MessageType::FrameLoad, 0x20, reversed(patterned(9))});

  // One byte at a time: every message is cut at every possible place.
  PanelStreamParser single;
  std::vector<PanelMessage> got;
  for (std::uint8_t byte : stream) single.feed(std::span<const std::uint8_t>(&byte, 1), got);
  expectMessages(got, expected);
  EXPECT_EQ(single.skippedBytes(), 0u);

  // Uneven slices.
  for (std::size_t slice : {2u, 3u, 7u, 97u, 193u}) {
    PanelStreamParser parser;
    got.clear();
    for (std::size_t at = 0; at < stream.size(); at += slice) {
      const std::size_t n = std::min(slice, stream.size() - at);
      parser.feed(std::span<const std::uint8_t>(stream.data() + at, n), got);
    }
    expectMessages(got, expected);
  }
}

TEST(PanelStreamParser, SkipsGarbageAndFindsTheNextMarker) {
  struct GarbageCase {
    const char* name;
    Bytes before;
    std::uint64_t skipped;
    std::uint64_t broken;
  };
  const GarbageCase cases[] = {
      {"text and a line end", {'h', 'e', 'l', 'l', 'o', 0x0D, 0x0A}, 7, 0},
      {"a lone marker", {kMarker}, 1, 0},
      {"two lone markers", {kMarker, kMarker}, 2, 0},
      {"an unknown command byte", {kMarker, 0x83, 0x00}, 3, 0},
      {"a command byte with bit 7 clear", {kMarker, 0x0D}, 2, 0},
      {"a FrameLoad cut short by a marker", Bytes{kMarker, 0x8D, 1, 2, 3}, 5, 1},
      {"a roll cut after an escape byte", Bytes{kMarker, 0x89, 0x7F}, 3, 1},
      {"a bad escape", Bytes{kMarker, 0x89, 0x7F, 0x41, 0x00}, 5, 1},
      {"a FileId too long", Bytes{kMarker, cmd::kFileId, 'A', 'B', 'C', 0x0D, 0x0A}, 7, 1},
      {"a CR LF after a payload message", message(0x91, {1, 2}) + Bytes{0x0D, 0x0A}, 2, 0},
  };
  const Bytes next = frameLoad(4, patterned(7));
  for (const GarbageCase& c : cases) {
    PanelStreamParser parser;
    const auto got = parser.feed(c.before + next);
    ASSERT_FALSE(got.empty()) << c.name;
    const PanelMessage& last = got.back();
    EXPECT_EQ(last.type, MessageType::FrameLoad) << c.name;
    EXPECT_EQ(last.payload, reversed(patterned(7))) << c.name;
    EXPECT_EQ(last.skippedBefore, c.skipped) << c.name;
    EXPECT_EQ(parser.skippedBytes(), c.skipped) << c.name;
    EXPECT_EQ(parser.brokenMessages(), c.broken) << c.name;
  }
}

TEST(PanelStreamParser, AFileIdCutShortGivesBackTheMessageAfterIt) {
  // Identifier characters are not escaped: the marker of the next message may
  // sit among them and must still start that message.
  const Bytes stream = Bytes{kMarker, cmd::kFileId, 'A'} + commandMessage(cmd::kShow12);
  PanelStreamParser parser;
  expectMessages(parser.feed(stream), {{MessageType::Show, 0x18, {}}});
  EXPECT_EQ(parser.brokenMessages(), 1u);
  EXPECT_EQ(parser.skippedBytes(), 3u);
}

TEST(PanelStreamParser, FileIdCharactersAreTakenAsTheyAre) {
  PanelStreamParser parser;
  expectMessages(parser.feed(Bytes{kMarker, cmd::kFileId, kMarker, 0x0D, 0x0D, 0x0A}),
                 {{MessageType::FileId, 0, {kMarker, 0x0D}}});
  EXPECT_EQ(parser.skippedBytes(), 0u);
}

TEST(PanelStreamParser, CommandMessagesAreCompleteAtTheirCommandByte) {
  // The board acts at once; the line end may follow in a later read or not at all.
  PanelStreamParser parser;
  EXPECT_EQ(parser.feed(Bytes{kMarker, cmd::kClear12}).size(), 1u);
  EXPECT_TRUE(parser.feed(Bytes{0x0D}).empty());
  EXPECT_TRUE(parser.feed(Bytes{0x0A}).empty());
  const auto got = parser.feed(
      Bytes{kMarker, cmd::kBlank12, kMarker, cmd::kShow12, 0x0D, kMarker, cmd::kStandAlone});
  expectMessages(got, {{MessageType::Blank, 0x18, {}},
                       {MessageType::Show, 0x18, {}},
                       {MessageType::StandAlone, 0, {}}});
  EXPECT_EQ(parser.skippedBytes(), 1u);  // the CR without its LF
}

TEST(PanelStreamParser, KnowsOnlyTheDriversCommandBytes) {
  int known = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (describeCommand(static_cast<std::uint8_t>(byte))) ++known;
  }
  EXPECT_EQ(known, 7 + 5 * 4);
  EXPECT_FALSE(describeCommand(0x80 | panelBit(1) | panelBit(2) | 5));  // FrameLoad to two panels
  EXPECT_EQ(describeCommand(0xC3)->payloadLength, 6);
  EXPECT_EQ(describeCommand(0x91)->payloadLength, 2);
  EXPECT_EQ(describeCommand(0xA5)->payloadLength, 96);
}

}  // namespace
}  // namespace ggx::board
