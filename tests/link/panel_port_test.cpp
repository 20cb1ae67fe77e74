#include "link/panel_port.h"

#include <gtest/gtest.h>

#include "link/port_name.h"
#include "link/port_reasons.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_port.h"

namespace ggx {
namespace {

using testing::Bytes;
using testing::FakeClock;
using testing::FakeConsole;
using testing::FakePort;

TEST(PortName, ComPortsInAnyCaseAndDevicePaths) {
  EXPECT_EQ(acceptPortName("COM3: 57600,n,8,1")->comNumber, 3);
  EXPECT_EQ(acceptPortName("com3: 57600")->comNumber, 3);
  EXPECT_EQ(acceptPortName("CoM12:")->comNumber, 12);
  EXPECT_EQ(acceptPortName("/dev/ttyUSB0: 57600")->devicePath, "/dev/ttyUSB0");
  for (const char* refused :
       {"", "COM3", "COM3 :", "COM:", "COMX:", "LPT1:", "COM0:", " COM1:", "COM3 57600,n,8,1"}) {
    EXPECT_FALSE(acceptPortName(refused)) << refused;
  }
  EXPECT_EQ(openTextFor("COM1:"), "COM1: 57600,n,8,1,cs0,ds0,cd0,rs");
}

TEST(PanelPort, ConnectRetriesWithAMarkPerFailedAttemptAQuarterSecondApart) {
  FakeClock clock;
  FakeConsole console(clock);
  FakePort port;
  int attempts = 0;
  port.opensAllowed = [&](const PortTarget&) {
    clock.advance(0.01);  // an open that takes a while is part of the pause
    return ++attempts > 3;
  };
  EXPECT_TRUE(connectPort(port, console, clock, "COM2:"));
  EXPECT_EQ(console.text,
            "Attempting to open COM port"
            "COM2:\r\n###COM port OK (COM2:)\r\n");
  EXPECT_EQ(port.opens.size(), 4u);
  EXPECT_EQ(port.opens.back().comNumber, 2);
  ASSERT_EQ(clock.sleeps.size(), 3u);
  for (double sleep : clock.sleeps) EXPECT_NEAR(sleep, 0.24, 1e-9);
  EXPECT_EQ(console.errors, "");  // a port that gives no reason gets none told
}

const std::string kKeepsTrying = "ggx: trying again until it opens; Ctrl-C stops ggx\n";

TEST(PanelPort, TheReasonIsToldOnStandardErrorOnceAndAgainWhenItChanges) {
  FakeClock clock;
  FakeConsole console(clock);
  FakePort port;
  const PortFailure absent{PortProblem::noSuchDevice, "/dev/ttyUSB0", "No such file or directory",
                           ""};
  const PortFailure denied{PortProblem::permissionDenied, "/dev/ttyUSB0", "Permission denied",
                           "dialout"};
  const std::vector<PortFailure> script = {absent, absent, absent, denied, denied, absent};
  std::size_t attempt = 0;
  port.opensAllowed = [&](const PortTarget&) {
    if (attempt == script.size()) return true;
    port.failure = script[attempt++];
    return false;
  };
  EXPECT_TRUE(connectPort(port, console, clock, "/dev/ttyUSB0:"));
  EXPECT_EQ(console.text,
            "Attempting to open COM port/dev/ttyUSB0:\r\n<ERR>###<ERR>##<ERR>#"
            "COM port OK (/dev/ttyUSB0:)\r\n");
  const std::string absentText =
      "ggx: cannot open /dev/ttyUSB0: no such device\n"
      "ggx: check the port name and its trailing colon (COM1:, /dev/ttyUSB0:)\n" +
      kKeepsTrying;
  EXPECT_EQ(console.errors, absentText +
                                "\nggx: cannot open /dev/ttyUSB0: permission denied\n"
                                "ggx: members of the group dialout may use it; to join the "
                                "group, run\n"
                                "ggx:     sudo usermod -aG dialout $USER\n"
                                "ggx: then log out and in again\n" +
                                kKeepsTrying + "\n" + absentText);
}

TEST(PanelPort, ReasonTexts) {
  const std::vector<std::string> byId = {"/dev/serial/by-id/usb-FTDI_A1-if00-port0",
                                         "/dev/serial/by-id/usb-Arduino_B2-if00"};
  struct Case {
    PortFailure failure;
    std::string portName;
    std::string text;
  };
  const Case cases[] = {
      {{PortProblem::permissionDenied, "/dev/ttyS0", "Permission denied", ""},
       "COM1:",
       "ggx: cannot open COM1 (/dev/ttyS0): permission denied\n"
       "ggx: ask the system's administrator for read and write access to it\n"},
      {{PortProblem::noSuchDevice, "/dev/ttyUSB3", "No such file or directory", ""},
       "/dev/ttyUSB3:",
       "ggx: cannot open /dev/ttyUSB3: no such device\n"
       "ggx: check the port name and its trailing colon (COM1:, /dev/ttyUSB0:)\n"
       "ggx: serial devices by their stable names (each a port name with its colon):\n"
       "ggx:     /dev/serial/by-id/usb-FTDI_A1-if00-port0:\n"
       "ggx:     /dev/serial/by-id/usb-Arduino_B2-if00:\n"},
      {{PortProblem::inUse, "COM4", "", ""},
       "com4:",
       "ggx: cannot open com4 (COM4): in use by another program\n"
       "ggx: end the program that holds it (a terminal program, another ggx)\n"},
      {{PortProblem::notASerialPort, "/tmp/notes", "Inappropriate ioctl for device", ""},
       "/tmp/notes:",
       "ggx: cannot open /tmp/notes: not a serial port\nggx: check the port name\n"},
      {{PortProblem::other, "/dev/ttyS0", "Input/output error", ""},
       "COM1:",
       "ggx: cannot open COM1 (/dev/ttyS0): Input/output error\n"},
      {{PortProblem::someonesTerminal, "/dev/pts/3", "", ""},
       "/dev/pts/3:",
       "ggx: cannot open /dev/pts/3: it is another program's terminal (a terminal window, a "
       "login)\n"
       "ggx: nothing is written into a terminal in use; name the board's own port: the path "
       "ggx-board printed, or a USB adapter's /dev/serial/by-id/ name\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portFailureMessage(c.failure, c.portName, byId, false), c.text) << c.portName;
    EXPECT_EQ(portFailureMessage(c.failure, c.portName, byId), c.text + kKeepsTrying);
  }
}

TEST(PanelPort, ANameThatCanNeverOpenEndsTheConnectionAtOnce) {
  const std::string ends =
      "ggx: no retry can open it, so ggx ends; correct pixbox.dat, or delete it to run the setup "
      "again\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "ggx: pixbox.dat names no serial port (its first line is empty)\n"},
      {"COM3",
       "ggx: the port name \"COM3\" lacks its trailing colon: write \"COM3:\" in pixbox.dat\n"},
      {"/dev/ttyUSB0",
       "ggx: the port name \"/dev/ttyUSB0\" lacks its trailing colon: write \"/dev/ttyUSB0:\" in "
       "pixbox.dat\n"},
      {"COM0:",
       "ggx: \"COM0:\" is not a port name: use COMn: (COM1: and up) or a device path with its "
       "colon (/dev/ttyUSB0:)\n"},
  };
  for (const auto& [name, reason] : cases) {
    FakeClock clock;
    FakeConsole console(clock);
    FakePort port;
    EXPECT_FALSE(connectPort(port, console, clock, name)) << name;
    EXPECT_EQ(console.text, "Attempting to open COM port" + name + "\r\n<ERR>");
    EXPECT_EQ(console.errors, reason + ends);
    EXPECT_TRUE(port.opens.empty());
    EXPECT_TRUE(clock.sleeps.empty());
  }
}

TEST(PanelPort, NamesThatCanNeverOpenAreNotTried) {
  FakePort port;
  EXPECT_FALSE(tryOpenPort(port, " 57600,n,8,1,cs0,ds0,cd0,rs"));
  EXPECT_FALSE(tryOpenPort(port, "COM1 57600,n,8,1,cs0,ds0,cd0,rs"));
  EXPECT_TRUE(port.opens.empty());
  EXPECT_TRUE(tryOpenPort(port, "com1: 57600,n,8,1,cs0,ds0,cd0,rs"));
}

TEST(PanelPort, CommandMessagesAndFileIds) {
  FakePort port;
  sendCommand(port, cmd::kClear12);
  sendFileId(port, "");
  sendFileId(port, "AB");
  ASSERT_EQ(port.writes.size(), 3u);
  EXPECT_EQ(port.writes[0], (Bytes{0x7E, 0x9E, 0x0D, 0x0A}));
  EXPECT_EQ(port.writes[1], (Bytes{0x7E, 0x82, 0x0D, 0x0A}));
  EXPECT_EQ(port.writes[2], (Bytes{0x7E, 0x82, 0x41, 0x42, 0x0D, 0x0A}));
}

}  // namespace
}  // namespace ggx
