// `ggx-seq info` and the driver read a sequence file alike: for files where a
// reader of its own would go wrong (fields cut at 4096 characters, quoted
// fields, frames over several lines, a file ending inside a frame), the
// frames ggx-seq counts are the frames the driver's playback sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imports/sequence_file.h"
#include "playback/sequence_player.h"
#include "playback/sequence_text.h"
#include "playback/whole_frame.h"
#include "support/child_process.h"

namespace ggx::testing {
namespace {

constexpr const char* kHead = "<GlowGrid>\r\n  <Frames>\r\n";

/// A frame line of exactly `length` characters lighting (5, 60).
std::string frameLineOfLength(std::size_t length) {
  const std::string head = "<Frame length=\"50\" pad=\"";
  const std::string tail = "\">BQA8AA==</Frame>";
  return head + std::string(length - head.size() - tail.size(), 'p') + tail;
}

struct Case {
  const char* what;
  std::string text;
  int played;           ///< frames the driver sends
  const char* litLine;  ///< info's lit-pixel line, when frames are played
  const char* note;     ///< a note info must print, or nullptr
};

TEST(SeqInfoE2e, InfoCountsTheFramesTheDriverPlays) {
  const Case cases[] = {
      {"plain frames",
       std::string(kHead) + frameLine("BQA8AA==") + "\r\n" + frameLine("") + "\r\n</GlowGrid>\r\n",
       2, "lit pixels per frame: 0 to 1, 0.5 on average\n", nullptr},
      {"a frame over two lines, the first character of the second lost",
       std::string(kHead) + "<Frame length=\"50\">BQA8\r\nxAA==</Frame>\r\nend\r\n", 1,
       "lit pixels per frame: 1 to 1, 1.0 on average\n", nullptr},
      {"a quoted field keeps its comma",
       std::string(kHead) + "\"<Frame length=50>BQA8,AA==</Frame>\"\r\nend\r\n", 1,
       "lit pixels per frame: 1 to 1, 1.0 on average\n", nullptr},
      {"\"Frame length\" cut in two by the 4096-character limit",
       std::string(kHead) + std::string(4090, 'y') + "Frame length=\"50\">BQA8AA==</Frame>\r\n" +
           frameLine("") + "\r\nend\r\n",
       1, "lit pixels per frame: 0 to 0, 0.0 on average\n", nullptr},
      {"a frame line of 4096 characters at the end: its last character is read again",
       std::string(kHead) + frameLineOfLength(kMaxFieldLength), 1,
       "lit pixels per frame: 1 to 1, 1.0 on average\n", nullptr},
      {"a frame line of 4095 characters at the end is not played",
       std::string(kHead) + frameLineOfLength(kMaxFieldLength - 1), 0, nullptr,
       "note: 1 frame(s) on the file's last line"},
      {"the file ends before \"/Frame\"",
       std::string(kHead) + frameLine("BQA8AA==") + "\r\n<Frame length=\"50\">BQA8AA==\r\nmore\r\n",
       1, "lit pixels per frame: 1 to 1, 1.0 on average\n", "note: the file ends inside a frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("f.seq", c.text);

    // The driver: whole frames to four panels, each one write.
    FakeStage rig;
    rig.settings.panelCount = 4;
    rig.settings.fDelay = 0;
    playSequence(rig.stage, (dir.path() / "f.seq").string(), "#FRM");
    EXPECT_EQ(rig.port.writes.size(), static_cast<std::size_t>(c.played));

    // ggx-seq's reading gives the same frames.
    const seq::SequenceContents contents = seq::readSequenceText(c.text);
    std::vector<std::vector<std::uint8_t>> sent;
    for (const DisplayFrame& frame : contents.frames) sent.push_back(buildWholeFrame(frame, 4));
    EXPECT_EQ(sent, rig.port.writes);

    // And the program says so.
    const ChildResult info =
        runChild(programPath("ggx-seq").string(), {"info", "f.seq"}, dir.path(), "", 60);
    ASSERT_EQ(info.exitStatus, 0) << info.errors;
    EXPECT_EQ(info.output.substr(0, info.output.find('\n') + 1),
              "f.seq: " + std::to_string(c.played) + (c.played == 1 ? " frame" : " frames") +
                  " played\n");
    if (c.litLine) {
      EXPECT_NE(info.output.find(c.litLine), std::string::npos) << info.output;
    }
    if (c.note) {
      EXPECT_NE(info.output.find(c.note), std::string::npos) << info.output;
    } else {
      EXPECT_EQ(info.output.find("note:"), std::string::npos) << info.output;
    }
  }
}

}  // namespace
}  // namespace ggx::testing
