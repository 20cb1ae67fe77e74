// Damaged, foreign and outsized files, end to end: a sequence cut off inside
// a frame, a frame line of 50 MB, binary garbage, a script of one huge line,
// a settings file of random bytes. Each gets its ordinary treatment, in
// bounded time and memory, and the run goes on to its next command.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e/e2e_fixture.h"
#include "faults/fault_helpers.h"
#include "platform/posix/monotonic_seconds.h"

namespace ggx::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kBlank = {0x7E, 0x98, 0x0D, 0x0A};

class BadFiles : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    writeSettings("4", "0", "0", "0", "0");  // no pacing: frames go out as fast as they are read
  }

  /// The bytes the board has received once the run has ended.
  /// What the board got from the run just ended, which sent `expected`: a
  /// pseudo-terminal hands bytes on a moment after the program wrote them,
  /// so those are waited for, then a short quiet in which a surplus would show.
  Bytes received(const Bytes& expected) {
    board.waitForBytes(expected.size(), 10);
    return board.drain(0.05);
  }

  /// Runs ggx with the arguments, which end with "#TIME": while it waits for
  /// its key, the program's peak memory is taken. Returns it in kB.
  long peakMemoryOfRun(const std::vector<std::string>& args, ChildResult& result) {
    // Under AddressSanitizer freed blocks are held back in a quarantine and
    // would count as memory held; the child is told to keep none.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string before = sanitizerOptions ? sanitizerOptions : "";
    setenv("ASAN_OPTIONS", (before + ":quarantine_size_mb=0").c_str(), 1);
    PtyPair keyboard;
    ChildOptions options{programPath("ggx").string(), args, dir.path(), "", 30, &keyboard};
    ChildProcess child(options);
    long peak = -1;
    if (child.waitForOutput("PRESS ANY KEY TO CONTINUE\r\n", 30)) peak = peakMemoryKb(child.pid());
    keyboard.type("k");
    result = child.finish();
    if (sanitizerOptions) {
      setenv("ASAN_OPTIONS", before.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
    return peak;
  }
};

TEST_F(BadFiles, ASequenceEndingInsideAFrameEndsItsPlayback) {
  const std::vector<Pixel> whole = {{0, 0}, {31, 95}};
  const std::string cuts[] = {
      "    <Frame len",                              // in the field before the frame
      "    <Frame length=\"5",                       // in the start tag
      "    <Frame length=\"50\">BQA8AAAAAB8AX",      // in the data
      "    <Frame length=\"50\">BQA8AA==</Fram",     // in the closing tag
      "    <Frame length=\"50\">BQA8AA==/Frame\r\n"  // after "/Frame" with no "<"
      "AAAA\r\nAAAAAAAA\r\n",
  };
  for (const std::string& cut : cuts) {
    SCOPED_TRACE(cut);
    board.clearReceived();
    dir.write("cut.seq", "<Sequence>\r\n  <Frames>\r\n" + frameLine(whole) + cut);
    const ChildResult result = ggx({"cut.seq", "#FRM", "#BLK"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.output.ends_with("Found Frame Data\r\nCOMMAND:#BLK\r\n")) << result.output;
    Bytes expected = wholeFrameBytes(whole);
    expected.insert(expected.end(), kBlank.begin(), kBlank.end());
    EXPECT_EQ(received(expected), expected);
  }
}

TEST_F(BadFiles, AFrameLineOf50MBWithoutItsEndIsReadInBoundedTimeAndMemory) {
  // The baseline: the same run over a small file.
  dir.write("small.seq", "Frames\r\n<Frame length=\"50\">AAAA\r\n");
  ChildResult result;
  const long baseline = peakMemoryOfRun({"small.seq", "#FRM", "#BLK", "#TIME"}, result);
  ASSERT_GT(baseline, 0);

  const std::size_t kLineBytes = 50u << 20;
  std::string data = "BQA8AAAA";
  while (data.size() < kLineBytes) data += data;
  dir.write("big.seq", "Frames\r\n<Frame length=\"50\">" + data + "\r\n");
  data = {};
  board.clearReceived();

  const double start = kit::monotonicSeconds();
  const long peak = peakMemoryOfRun({"big.seq", "#FRM", "#BLK", "#TIME"}, result);
  const double seconds = kit::monotonicSeconds() - start;
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("Found Frame Data\r\nCOMMAND:#BLK\r\nCOMMAND:#TIME\r\n"),
            std::string::npos);
  EXPECT_EQ(received(kBlank), kBlank);  // the frame never ended, so nothing of it was sent
  EXPECT_LT(seconds, 20);
  // The line is read a field at a time: memory does not grow with it.
  EXPECT_LT(peak - baseline, 8 * 1024) << "baseline " << baseline << " kB, peak " << peak << " kB";
}

TEST_F(BadFiles, BinaryGarbageAsASequenceFile) {
  const std::string garbage = randomBytes(1 << 20, 1);
  // Garbage alone has no frame section; garbage inside frames decodes to
  // whatever it decodes to.
  std::string framed = "Frames\n";
  for (std::size_t at = 0; at < garbage.size(); at += 10000) {
    framed += "<Frame length=\"" + garbage.substr(at, 5000) + "/Frame" +
              garbage.substr(at + 5000, 5000) + "\n";
  }
  const struct {
    const char* name;
    std::string text;
  } files[] = {{"garbage", garbage}, {"framed garbage", framed}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    board.clearReceived();
    dir.write("junk.seq", file.text);
    const ChildResult result = ggx({"junk.seq", "#FRM", "#BLK"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.output.ends_with("COMMAND:#BLK\r\n"));
    // Whatever the garbage decoded to, the blank comes last.
    board.waitForText(std::string(kBlank.begin(), kBlank.end()), 10);
    const Bytes bytes = board.drain(0.05);
    ASSERT_GE(bytes.size(), kBlank.size());
    EXPECT_TRUE(std::equal(kBlank.begin(), kBlank.end(), bytes.end() - 4));
  }
}

TEST_F(BadFiles, AScriptOfOneHugeLine) {
  // 8 MB without a comma or line end: cut into 4096-character tokens (file
  // names, all of them), then the one command at its end, then the key wait.
  dir.write("small.txt", "x,#BLK,#TIME");
  ChildResult result;
  const long baseline = peakMemoryOfRun({"small.txt"}, result);
  ASSERT_GT(baseline, 0);
  EXPECT_EQ(received(kBlank), kBlank);
  board.clearReceived();

  dir.write("huge.txt", std::string(8u << 20, 'x') + ",#BLK,#TIME");
  const long peak = peakMemoryOfRun({"huge.txt"}, result);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("Script File Opened OKCOMMAND:#BLK\r\nCOMMAND:#TIME\r\n"),
            std::string::npos)
      << result.output.substr(0, 400);
  EXPECT_EQ(received(kBlank), kBlank);
  EXPECT_LT(peak - baseline, 4 * 1024) << "baseline " << baseline << " kB, peak " << peak << " kB";
}

TEST_F(BadFiles, ASettingsFileOfRandomBytes) {
  // All random: the port name is nonsense, which no retry can open.
  dir.write("pixbox.dat", randomBytes(4096, 2));
  const ChildResult refused = ggx({"#CLS"});
  ASSERT_TRUE(refused.exited);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(refused.output.starts_with("PIXBOX.DAT FOUND\r\nAttempting to open COM port"));
  EXPECT_TRUE(refused.output.ends_with("\r\n"));
  EXPECT_NE(refused.errors.find("no retry can open it, so ggx ends"), std::string::npos);

  // A good port line, random numbers: whatever they read as, the run works.
  const Bytes cleared = {0x7E, 0x9E, 0x0D, 0x0A, 0x7E, 0xA6, 0x0D, 0x0A, 0x7E, 0xC6, 0x0D, 0x0A};
  for (unsigned seed = 3; seed < 6; ++seed) {
    dir.write("pixbox.dat", board.slavePath() + ":\r\n" + randomBytes(4096, seed));
    board.clearReceived();
    const ChildResult result = ggx({"#CLS"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find("COM port OK (" + board.slavePath() + ":)\r\nF_delay="),
              std::string::npos);
    EXPECT_TRUE(result.output.ends_with("COMMAND:#CLS\r\n"));
    EXPECT_EQ(received(cleared), cleared);
  }
}

TEST_F(BadFiles, ASettingsNameThatIsNoFileOffersTheSetup) {
  // A device never ends and a FIFO's open waits for a writer: neither is read.
  const std::filesystem::path settings = dir.path() / "pixbox.dat";
  const auto makeLink = [&] { std::filesystem::create_symlink("/dev/zero", settings); };
  const auto makeFifo = [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); };
  for (const auto& make : {std::function<void()>(makeLink), std::function<void()>(makeFifo)}) {
    std::filesystem::remove(settings);
    make();
    const ChildResult result = ggx({"#CLS"}, "n", 10);
    ASSERT_TRUE(result.exited) << "timed out: " << result.timedOut;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output,
              "\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? n\r\n");
  }
}

}  // namespace
}  // namespace ggx::testing
