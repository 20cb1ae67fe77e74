#include "link/panel_port.h"

#include <gtest/gtest.h>

#include "link/port_name.h"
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

TEST(PanelPort, ConnectRetriesWithAMarkPerFailedAttempt) {
  FakeClock clock;
  FakeConsole console(clock);
  FakePort port;
  int attempts = 0;
  port.opensAllowed = [&](const PortTarget&) { return ++attempts > 3; };
  connectPort(port, console, "COM2:");
  EXPECT_EQ(console.text,
            "Attempting to open COM port"
            "COM2:\r\n###COM port OK (COM2:)\r\n");
  EXPECT_EQ(port.opens.size(), 4u);
  EXPECT_EQ(port.opens.back().comNumber, 2);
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

  MessageBuffer step{0x7E, 0x8D, 0x00};
  writeMessages(port, step);
  EXPECT_EQ(port.writes.back(), step);
}

}  // namespace
}  // namespace ggx
