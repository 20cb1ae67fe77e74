#include "platform/posix/posix_serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cooked_terminal.h"
#include "support/child_process.h"
#include "support/pty_pair.h"

namespace ggx {
namespace {

using testing::PtyPair;
using Bytes = std::vector<std::uint8_t>;

/// Settings a terminal might have before the port is opened: everything the
/// port must undo turned on, at another speed.
void makeCooked(int fd) {
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  settings.c_iflag |= ICRNL | INLCR | IXON | IXOFF | ISTRIP | BRKINT | INPCK;
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_lflag |= ICANON | ECHO | ECHONL | ISIG | IEXTEN;
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CLOCAL);
  settings.c_cflag |= CS7 | PARENB | CSTOPB | CRTSCTS;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
}

TEST(SerialPortOnPty, BytesArriveUnchangedAndTheLineIsRaw57600EightN1) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  makeCooked(pty.slaveFd());

  PosixSerialPort port;
  ASSERT_TRUE(port.open({0, pty.slavePath()}));
  EXPECT_TRUE(port.isOpen());

  // LF without a CR added, CR untouched, NUL and the top half of the byte
  // range as they are, flow-control and signal characters as plain data.
  const Bytes bytes = {0x7E, 0x31, 0x0A, 0x0D, 0x00, 0xFF, 0x80,
                       0x7D, 0x11, 0x13, 0x03, 0x1C, 0x0A};
  port.write(bytes);
  EXPECT_EQ(pty.waitForBytes(bytes.size(), 5), bytes);

  termios settings{};
  ASSERT_EQ(tcgetattr(pty.slaveFd(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B57600));
  EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B57600));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(settings.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                IXOFF | IXANY | INPCK),
            0u);
}

TEST(SerialPortOnPty, ReopenCloseAndWritesWhileClosed) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  PosixSerialPort port;
  ASSERT_TRUE(port.open({0, pty.slavePath()}));
  ASSERT_TRUE(port.open({0, pty.slavePath()}));
  port.close();
  EXPECT_FALSE(port.isOpen());
  port.write(Bytes{1, 2, 3});  // nowhere to go; must not fail loudly
  port.close();
  ASSERT_TRUE(port.open({0, pty.slavePath()}));
  port.write(Bytes{4, 5});
  EXPECT_EQ(pty.waitForBytes(2, 5), (Bytes{4, 5}));
}

TEST(SerialPortOnPty, APortInUseDoesNotOpenUntilItsHolderLetsGo) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  PosixSerialPort first;
  PosixSerialPort second;
  ASSERT_TRUE(first.open({0, pty.slavePath()}));
  EXPECT_FALSE(second.open({0, pty.slavePath()}));
  EXPECT_FALSE(second.isOpen());
  first.close();
  EXPECT_TRUE(second.open({0, pty.slavePath()}));
}

TEST(SerialPortOnPty, WritesToAVanishedFarEndGiveUpQuietly) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  PosixSerialPort port;
  ASSERT_TRUE(port.open({0, pty.slavePath()}));
  pty.closeMaster();
  // EIO from here on: far more than any buffer holds, and it still returns.
  port.write(Bytes(1 << 20, 0x55));
  port.write(Bytes{0x7E});
  EXPECT_TRUE(port.isOpen());
}

TEST(SerialPortDevices, WhatDoesNotOpen) {
  testing::TempDir dir;
  dir.write("plain-file", "not a terminal");
  const std::string plainFile = (dir.path() / "plain-file").string();
  for (const PortTarget& target :
       {PortTarget{0, "/dev/ggx-no-such-device"}, PortTarget{0, ""}, PortTarget{0, plainFile}}) {
    PosixSerialPort port;
    EXPECT_FALSE(port.open(target)) << target.devicePath;
    EXPECT_FALSE(port.isOpen()) << target.devicePath;
  }
}

TEST(SerialPortDevices, ComNumbersNameTtyS) {
  EXPECT_EQ(devicePathFor({1, ""}), "/dev/ttyS0");
  EXPECT_EQ(devicePathFor({2, ""}), "/dev/ttyS1");
  EXPECT_EQ(devicePathFor({10, ""}), "/dev/ttyS9");
  EXPECT_EQ(devicePathFor({40, ""}), "/dev/ttyS39");
  EXPECT_EQ(devicePathFor({0, "/dev/serial/by-id/usb-FTDI-if00"}),
            "/dev/serial/by-id/usb-FTDI-if00");
}

// The system calls played by the test: each call is logged, and a test
// decides which step fails and how each write goes.
class FakeSystem {
 public:
  static constexpr int kFd = 42;

  /// How one write call goes: takes up to `accept` bytes, or fails with `error`.
  struct WriteOutcome {
    ssize_t accept = -1;  ///< -1: everything offered
    int error = 0;
  };

  SerialSystemCalls calls() {
    SerialSystemCalls c;
    c.open = [this](const char* path, int flags) {
      log.push_back(std::string("open ") + path);
      openFlags = flags;
      return step("open", kFd);
    };
    c.close = [this](int fd) {
      EXPECT_EQ(fd, kFd);
      log.push_back("close");
      return step("close", 0);
    };
    c.lock = [this](int) {
      log.push_back("lock");
      return step("lock", 0);
    };
    c.getFlags = [this](int) {
      log.push_back("getFlags");
      return step("getFlags", O_RDWR | O_NONBLOCK);
    };
    c.setFlags = [this](int, int flags) {
      log.push_back("setFlags");
      setFlagsValue = flags;
      return step("setFlags", 0);
    };
    c.getAttributes = [this](int, termios* settings) {
      log.push_back("getAttributes");
      *settings = termios{};
      return step("getAttributes", 0);
    };
    c.setAttributes = [this](int, const termios* settings) {
      log.push_back("setAttributes");
      applied = *settings;
      return step("setAttributes", 0);
    };
    c.modemLines = [this](int, unsigned long request, int* lines) {
      std::string name = request == TIOCMBIS ? "raise" : request == TIOCMBIC ? "lower" : "?";
      name += *lines == TIOCM_DTR ? " DTR" : *lines == TIOCM_RTS ? " RTS" : " ?";
      log.push_back(name);
      return step(name, 0);
    };
    c.write = [this](int, const void* data, std::size_t size) -> ssize_t {
      ++writeCalls;
      WriteOutcome outcome;
      if (!writeScript.empty()) {
        outcome = writeScript.front();
        writeScript.erase(writeScript.begin());
      }
      if (outcome.error != 0) {
        errno = outcome.error;
        return -1;
      }
      const std::size_t taken =
          outcome.accept < 0 ? size : std::min(size, static_cast<std::size_t>(outcome.accept));
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      delivered.insert(delivered.end(), bytes, bytes + taken);
      return static_cast<ssize_t>(taken);
    };
    return c;
  }

  std::vector<std::string> log;
  std::string failingStep;  ///< The step (as logged) that fails with failingErrno.
  int failingErrno = EIO;
  int openFlags = 0;
  int setFlagsValue = 0;
  termios applied{};
  std::vector<WriteOutcome> writeScript;
  int writeCalls = 0;
  Bytes delivered;

 private:
  int step(const std::string& name, int success) {
    if (name != failingStep) return success;
    errno = failingErrno;
    return -1;
  }
};

TEST(SerialPortSeam, OpenSequenceForAComPort) {
  FakeSystem system;
  PosixSerialPort port(system.calls());
  ASSERT_TRUE(port.open({3, ""}));
  EXPECT_EQ(system.log,
            (std::vector<std::string>{"open /dev/ttyS2", "lock", "getFlags", "setFlags",
                                      "getAttributes", "setAttributes", "raise DTR", "lower RTS"}));
  EXPECT_EQ(system.openFlags & (O_ACCMODE | O_NOCTTY | O_NONBLOCK), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_EQ(system.setFlagsValue & O_NONBLOCK, 0);
  EXPECT_EQ(cfgetospeed(&system.applied), static_cast<speed_t>(B57600));
}

TEST(SerialPortSeam, AFailingStepClosesTheDevice) {
  for (const std::string failing :
       {"getFlags", "setFlags", "getAttributes", "setAttributes", "raise DTR", "lower RTS"}) {
    FakeSystem system;
    system.failingStep = failing;
    PosixSerialPort port(system.calls());
    EXPECT_FALSE(port.open({1, ""})) << failing;
    EXPECT_FALSE(port.isOpen()) << failing;
    EXPECT_EQ(system.log.back(), "close") << failing;
    EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "close"), 1) << failing;
  }
}

TEST(SerialPortSeam, APortLockedElsewhereIsClosedUntouchedButALocklessDeviceIsUsed) {
  FakeSystem held;
  held.failingStep = "lock";
  held.failingErrno = EWOULDBLOCK;
  PosixSerialPort port(held.calls());
  EXPECT_FALSE(port.open({1, ""}));
  EXPECT_EQ(held.log, (std::vector<std::string>{"open /dev/ttyS0", "lock", "close"}));

  FakeSystem lockless;
  lockless.failingStep = "lock";
  lockless.failingErrno = ENOLCK;
  PosixSerialPort other(lockless.calls());
  EXPECT_TRUE(other.open({1, ""}));
}

TEST(SerialPortSeam, AFailedOpenLeavesNothingToClose) {
  FakeSystem system;
  system.failingStep = "open";
  system.failingErrno = ENOENT;
  PosixSerialPort port(system.calls());
  EXPECT_FALSE(port.open({1, ""}));
  port.close();
  EXPECT_EQ(system.log, std::vector<std::string>{"open /dev/ttyS0"});
}

TEST(SerialPortSeam, NoModemLinesIsNoFailure) {
  for (int error : {ENOTTY, EINVAL}) {
    for (const std::string failing : {"raise DTR", "lower RTS"}) {
      FakeSystem system;
      system.failingStep = failing;
      system.failingErrno = error;
      PosixSerialPort port(system.calls());
      EXPECT_TRUE(port.open({1, ""})) << failing << " errno " << error;
    }
  }
}

TEST(SerialPortSeam, InterruptedAndShortWritesDeliverEveryByte) {
  FakeSystem system;
  system.writeScript = {{0, EINTR}, {3, 0}, {-1, EINTR}, {1, 0}, {0, EINTR}, {2, 0}};
  PosixSerialPort port(system.calls());
  ASSERT_TRUE(port.open({1, ""}));
  Bytes bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  port.write(bytes);
  EXPECT_EQ(system.delivered, bytes);
  EXPECT_EQ(system.writeCalls, 7);
}

TEST(SerialPortSeam, AHardWriteErrorGivesUp) {
  for (const FakeSystem::WriteOutcome failure :
       {FakeSystem::WriteOutcome{-1, EIO}, FakeSystem::WriteOutcome{-1, EPIPE},
        FakeSystem::WriteOutcome{-1, EAGAIN}, FakeSystem::WriteOutcome{0, 0}}) {
    FakeSystem system;
    system.writeScript = {{2, 0}, failure};
    PosixSerialPort port(system.calls());
    ASSERT_TRUE(port.open({1, ""}));
    port.write(Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(system.delivered, (Bytes{1, 2})) << failure.error;
    EXPECT_EQ(system.writeCalls, 2) << failure.error;
    // The next message is tried afresh.
    port.write(Bytes{6});
    EXPECT_EQ(system.delivered, (Bytes{1, 2, 6})) << failure.error;
  }
}

TEST(SerialPortSeam, CloseIsNeverRetried) {
  FakeSystem system;
  system.failingStep = "close";
  system.failingErrno = EINTR;
  {
    PosixSerialPort port(system.calls());
    ASSERT_TRUE(port.open({1, ""}));
    port.close();
    EXPECT_FALSE(port.isOpen());
  }
  EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "close"), 1);
}

}  // namespace
}  // namespace ggx
