#include "config/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "config/settings.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"
#include "support/temp_dir.h"

namespace ggx {
namespace {

using testing::FakeClock;
using testing::FakeConsole;
using testing::FakePort;

const std::string kHeading =
    "\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? y\r\n<CLS>"
    "##################################\r\n"
    "PIXBOX Setup\r\n"
    "TESTING FOR COMPORTS (COM1:-COM40)\r\n"
    "##################################\r\n";
const std::string kPortPrompt = "SETUP: Enter the COM port you wish to use: eg 'COM1:' : ";
const std::string kFormat = " THE FORMAT MUST BE 'COMx:' where x is your port number\r\n";
const std::string kNumberPrompts[] = {
    "How many panels are on display (1-4)",
    "Now enter the frame delay (ms) (normal= 50)",
    "Now enter the horizontal edge scrolldelay (ms) (normal=50)",
    "Now enter the vertical edge scroll delay (ms) (normal= 100)",
    "Now enter the rotational delay (normal = 0)",
};

/// Runs every test in a fresh directory of its own, as the dialogue writes
/// "pixbox.dat" into the current one.
class SetupTest : public ::testing::Test {
 protected:
  /// Runs the dialogue on the typed keys with a fresh console; the exit
  /// status if it ended the run. The console text is in `text()`.
  std::optional<int> run(std::string_view typed) {
    session_ = std::make_unique<Session>();
    session_->console.typeAhead(typed);
    try {
      runSetup(port, session_->services);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return std::nullopt;
  }

  const std::string& text() const { return session_->console.text; }
  const std::string& errors() const { return session_->console.errors; }
  int clears() const { return session_->console.clears; }

  /// The bytes of "pixbox.dat", or nothing when there is no such file.
  static std::optional<std::string> settingsFile() {
    std::ifstream file(kSettingsFileName, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  /// The console text of the number questions answered with `answers`.
  static std::string numberTranscript(const std::vector<std::string>& answers) {
    std::string text;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      text += kNumberPrompts[i] + answers[i] + "\r\n";
    }
    return text;
  }

  FakePort port;

 private:
  struct Session {
    FakeClock clock;
    FakeConsole console{clock};
    ConsoleServices services{console, clock};
  };

  testing::ScopedWorkDir workDir_;  ///< First in, last out: the dialogue writes into it.
  std::unique_ptr<Session> session_;
};

TEST_F(SetupTest, AnyKeyButYEndsTheRunQuietly) {
  for (const char* key : {"n", "N", "\r"}) {
    EXPECT_EQ(run(key), 0) << key;
    EXPECT_EQ(text(),
              std::string("\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? ") +
                  key + "\r\n");
    EXPECT_EQ(clears(), 0);
  }
  EXPECT_TRUE(port.opens.empty());
  EXPECT_EQ(settingsFile(), std::nullopt);
}

TEST_F(SetupTest, WritesTheAnswersAfterListingThePortsThatOpen) {
  port.opensAllowed = [](const PortTarget& target) { return target.comNumber == 3; };
  // USB devices come from the system's list, never from opening them.
  port.devices = {{"/dev/ttyUSB0", {"/dev/serial/by-id/usb-FTDI_A1-if00-port0"}},
                  {"/dev/ttyACM0", {}}};
  const std::vector<std::string> numbers = {"2", "&H32 ms", "fast", "100.5, 7", "-20"};
  std::string typed = "ycom3\r\nCOM3:,COM4:\r\n";
  for (const std::string& answer : numbers) typed += answer + "\r\n";

  EXPECT_EQ(run(typed), std::nullopt);

  EXPECT_EQ(text(), kHeading +
                        "COM3: EXISTS\r\n"
                        "/dev/ttyUSB0: EXISTS  /dev/serial/by-id/usb-FTDI_A1-if00-port0:\r\n"
                        "/dev/ttyACM0: EXISTS\r\n\r\n" +
                        kPortPrompt + "com3\r\n" + kFormat + kPortPrompt + "COM3:,COM4:\r\n" +
                        numberTranscript(numbers));
  EXPECT_EQ(settingsFile(), "COM3:\r\n2\r\n50\r\n0\r\n100\r\n-20\r\n");

  // Forty COM ports probed, then the one full open: the test of the answer.
  ASSERT_EQ(port.probes.size(), 40u);
  for (int n = 1; n <= 40; ++n) EXPECT_EQ(port.probes[n - 1].comNumber, n);
  ASSERT_EQ(port.opens.size(), 1u);
  EXPECT_EQ(port.opens[0].comNumber, 3);
  EXPECT_EQ(port.closes, 1);
  EXPECT_FALSE(port.isOpen());
  EXPECT_TRUE(port.writes.empty());
}

TEST_F(SetupTest, WritesThePortAnswerAsAccepted) {
  const std::pair<const char*, const char*> cases[] = {
      {"com7:", "com7:"},
      {"  COM1:   ", "COM1:   "},
      {"/dev/ttyUSB0:", "/dev/ttyUSB0:"},
      {"\"COM2:\"", "COM2:"},
  };
  for (const auto& [answer, written] : cases) {
    EXPECT_EQ(run(std::string("y") + answer + "\r1\r50\r50\r100\r0\r"), std::nullopt);
    EXPECT_EQ(settingsFile(), std::string(written) + "\r\n1\r\n50\r\n50\r\n100\r\n0\r\n") << answer;
    EXPECT_EQ(text().find(kFormat), std::string::npos) << answer;
  }
}

TEST_F(SetupTest, TrailingBlanksAreWrittenAndRemovedOnReading) {
  ASSERT_EQ(run("yCOM1:  \r4\r50\r50\r100\r0\r"), std::nullopt);
  ASSERT_EQ(settingsFile(), "COM1:  \r\n4\r\n50\r\n50\r\n100\r\n0\r\n");
  std::unique_ptr<FileSource> file = FileSource::open(kSettingsFileName);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(loadSettings(*file), (Settings{"COM1:", 4, 50, 50, 100, 0}));
}

TEST_F(SetupTest, ReplacesAnExistingFile) {
  std::ofstream(kSettingsFileName) << "old text that is much longer than the new file\n";
  ASSERT_EQ(run("yCOM2:\n1\n2\n3\n4\n5\n"), std::nullopt);
  EXPECT_EQ(settingsFile(), "COM2:\r\n1\r\n2\r\n3\r\n4\r\n5\r\n");
}

TEST_F(SetupTest, RefusesAnswersWithoutColonUntilOneHasIt) {
  port.opensAllowed = [](const PortTarget& target) { return target.comNumber == 1; };
  ASSERT_EQ(run("yCOM1\rtty1\r/dev/ttyUSB0\rnet:\rcom1:\r1\r1\r1\r1\r1\r"), std::nullopt);
  EXPECT_EQ(text(), kHeading + "COM1: EXISTS\r\n\r\n" + kPortPrompt + "COM1\r\n" + kFormat +
                        kPortPrompt + "tty1\r\n" + kFormat + kPortPrompt + "/dev/ttyUSB0\r\n" +
                        kFormat + "<ERR>" + kPortPrompt + "net:\r\n" + kFormat + kPortPrompt +
                        "com1:\r\n" + numberTranscript({"1", "1", "1", "1", "1"}));
  // Only the device path gets the hint: the format line shows the COM form.
  EXPECT_EQ(errors(), "ggx: a device path needs its trailing colon too: /dev/ttyUSB0:\n");
}

TEST_F(SetupTest, APortThatDoesNotOpenEndsTheRunSayingWhy) {
  port.opensAllowed = [](const PortTarget&) { return false; };
  port.failure = {PortProblem::inUse, "/dev/ttyS4", "", ""};
  EXPECT_EQ(run("yCOM5:\r1\r1\r1\r1\r1\r"), 1);
  EXPECT_EQ(text(),
            kHeading + "\r\n" + kPortPrompt + "COM5:\r\n" + "<ERR>Port COM5: cannot be opened\r\n");
  EXPECT_EQ(errors(),
            "ggx: cannot open COM5 (/dev/ttyS4): in use by another program\n"
            "ggx: end the program that holds it (a terminal program, another ggx)\n");
  EXPECT_EQ(settingsFile(), std::nullopt);
}

TEST_F(SetupTest, AnAnswerNamingNoDeviceFailsAtTheTestOpen) {
  // "com" and a colon pass the format check; only the open can refuse it.
  port.opensAllowed = [](const PortTarget&) { return false; };
  EXPECT_EQ(run("ycomx:\r"), 1);
  EXPECT_EQ(text(),
            kHeading + "\r\n" + kPortPrompt + "comx:\r\n" + "<ERR>Port comx: cannot be opened\r\n");
  EXPECT_EQ(errors(),
            "ggx: \"comx:\" is not a port name: use COMn: (COM1: and up) or a device path with its "
            "colon (/dev/ttyUSB0:)\n");
  EXPECT_TRUE(port.opens.empty());  // the answer never reached a device
}

TEST_F(SetupTest, AFileThatCannotBeCreatedEndsTheRun) {
  // A directory of that name is neither removed nor opened as a file.
  std::filesystem::create_directories(std::string(kSettingsFileName) + "/keep");
  port.opensAllowed = [](const PortTarget& target) { return target.comNumber == 1; };
  EXPECT_EQ(run("yCOM1:\r1\r1\r1\r1\r1\r"), 1);
  EXPECT_EQ(text(), kHeading + "COM1: EXISTS\r\n\r\n" + kPortPrompt + "COM1:\r\n" +
                        "PIXBOX.DAT cannot be opened\r\n<ERR>");
#ifdef _WIN32
  // Windows refuses a folder opened for writing as access denied.
  EXPECT_EQ(errors(), "pixbox.dat: Permission denied\n");
#else
  EXPECT_EQ(errors(), "pixbox.dat: Is a directory\n");
#endif
}

TEST_F(SetupTest, TheLineEndAfterTheKeyIsNoAnswer) {
  // Piped answers put a line end after the "y"; so does a user who presses
  // Enter after it. Only that one line end is passed over.
  port.opensAllowed = [](const PortTarget& target) { return target.comNumber == 1; };
  for (const char* typed : {"y\nCOM1:\n1\n2\n3\n4\n5\n", "y\r\nCOM1:\r\n1\r\n2\r\n3\r\n4\r\n5\r\n",
                            "y\rCOM1:\r1\r2\r3\r4\r5\r"}) {
    EXPECT_EQ(run(typed), std::nullopt) << typed;
    EXPECT_TRUE(text().ends_with("\r\n\r\n" + kPortPrompt + "COM1:\r\n" +
                                 numberTranscript({"1", "2", "3", "4", "5"})))
        << text();
    EXPECT_EQ(settingsFile(), "COM1:\r\n1\r\n2\r\n3\r\n4\r\n5\r\n") << typed;
  }
  EXPECT_EQ(run("y\n\nCOM1:\n1\n2\n3\n4\n5\n"), std::nullopt);
  EXPECT_NE(text().find(kPortPrompt + "\r\n" + kFormat + kPortPrompt + "COM1:\r\n"),
            std::string::npos)
      << text();
}

TEST_F(SetupTest, CtrlDAtAQuestionEndsTheSetupAtOnceWithoutAFile) {
  // The user at the terminal gives up: no word of running on a terminal, and
  // no key wait (the "x" typed after it is never asked for).
  const std::string quit = "\r\nSETUP: no answer (input ended)\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"y\x04x", kPortPrompt + quit},
      {"yCOM1:\r\x04x", kPortPrompt + "COM1:\r\n" + kNumberPrompts[0] + quit},
      {"yCOM1:\r4\r50\r\x04x",
       kPortPrompt + "COM1:\r\n" + numberTranscript({"4", "50"}) + kNumberPrompts[2] + quit},
  };
  port.opensAllowed = [](const PortTarget& target) { return target.comNumber == 1; };
  for (const auto& [typed, tail] : cases) {
    EXPECT_EQ(run(typed), 1) << typed;
    EXPECT_EQ(text(), kHeading + "COM1: EXISTS\r\n\r\n" + tail) << typed;
    EXPECT_EQ(errors(), "") << typed;
    EXPECT_EQ(settingsFile(), std::nullopt) << typed;
  }
}

TEST_F(SetupTest, InputEndingMidDialogueEndsTheRunWithoutAFile) {
  // The reason goes to standard error just before the closing line.
  const std::string ended = "\r\n<ERR>SETUP: no answer (input ended)\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"y", kPortPrompt + ended},
      {"ycom1", kPortPrompt + "com1\r\n" + kFormat + kPortPrompt + ended},
      {"yCOM1:\r4\r50\r",
       kPortPrompt + "COM1:\r\n" + numberTranscript({"4", "50"}) + kNumberPrompts[2] + ended},
  };
  port.opensAllowed = [](const PortTarget& target) { return target.comNumber == 1; };
  for (const auto& [typed, tail] : cases) {
    EXPECT_EQ(run(typed), 1) << typed;
    EXPECT_EQ(text(), kHeading + "COM1: EXISTS\r\n\r\n" + tail) << typed;
    EXPECT_EQ(settingsFile(), std::nullopt) << typed;
    EXPECT_TRUE(
        errors().starts_with("ggx: pixbox.dat cannot be opened and standard input has ended"));
  }
  // Already at the first question: no answer is no "n".
  const std::size_t probes = port.opens.size();
  EXPECT_EQ(run(""), 1);
  EXPECT_EQ(text(), "\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? " + ended);
  EXPECT_TRUE(errors().ends_with("write pixbox.dat (see man ggx)\n")) << errors();
  EXPECT_EQ(port.opens.size(), probes);
}

}  // namespace
}  // namespace ggx
