#include <termios.h>

#include <filesystem>

#include "e2e/e2e_fixture.h"

namespace ggx::testing {
namespace {

TEST_F(E2eTest, SetupWritesTheSettingsFileAndTheRunGoesOn) {
  std::filesystem::remove(dir.path() / "pixbox.dat");
  termios found{};
  tcgetattr(board.slaveFd(), &found);
  found.c_lflag |= ECHO | ICANON;
  cfsetospeed(&found, B9600);
  tcsetattr(board.slaveFd(), TCSANOW, &found);
  const std::string port = board.slavePath() + ":";
  const ChildResult result = ggx({"#CLS"}, "y" + port + "\n1\n50\n50\n100\n0\n", 30);
  termios after{};
  tcgetattr(board.slaveFd(), &after);
  // The probe, the test open of the answer and the run each gave the port back.
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
  ASSERT_TRUE(result.exited) << result.errors;
  EXPECT_EQ(result.exitStatus, 0);

  const std::string opening =
      "\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? y\r\n"
      "##################################\r\nPIXBOX Setup\r\n"
      "TESTING FOR COMPORTS (COM1:-COM40)\r\n##################################\r\n";
  const std::string rest =
      "\r\nSETUP: Enter the COM port you wish to use: eg 'COM1:' : " + port + "\r\n" +
      "How many panels are on display (1-4)1\r\n"
      "Now enter the frame delay (ms) (normal= 50)50\r\n"
      "Now enter the horizontal edge scrolldelay (ms) (normal=50)50\r\n"
      "Now enter the vertical edge scroll delay (ms) (normal= 100)100\r\n"
      "Now enter the rotational delay (normal = 0)0\r\n"
      "PIXBOX.DAT FOUND\r\nAttempting to open COM port" +
      port + "\r\nCOM port OK (" + port +
      ")\r\nF_delay= 50 H_delay= 50\r\nV_delay= 100 R_delay= 0\r\nNumber of Panels= 1\r\n"
      "COMMAND:#CLS\r\n";
  ASSERT_TRUE(result.output.starts_with(opening)) << result.output;
  ASSERT_TRUE(result.output.ends_with(rest)) << result.output;
  // Between them only the ports this machine has: "...: EXISTS" lines.
  const std::string probe =
      result.output.substr(opening.size(), result.output.size() - opening.size() - rest.size());
  std::size_t at = 0;
  while (at < probe.size()) {
    const std::size_t end = probe.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::string_view(probe).substr(at, end - at).ends_with(": EXISTS")) << probe;
    at = end + 2;
  }
  EXPECT_EQ(dir.read("pixbox.dat"), port + "\r\n1\r\n50\r\n50\r\n100\r\n0\r\n");
  EXPECT_EQ(board.waitForBytes(12, 5).size(), 12u);
}

TEST_F(E2eTest, SetupDeclinedEndsQuietly) {
  std::filesystem::remove(dir.path() / "pixbox.dat");
  const ChildResult result = ggx({}, "n");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "\r\nFAILED to open PIXBOX.DAT\r\nWould you like to setup (y/n)? n\r\n");
  EXPECT_FALSE(dir.exists("pixbox.dat"));
}

}  // namespace
}  // namespace ggx::testing
