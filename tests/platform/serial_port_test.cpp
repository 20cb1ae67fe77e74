#include "platform/posix/posix_serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cooked_terminal.h"
#include "platform/posix/serial_devices.h"
#include "platform/posix/terminal_owners.h"
#include "support/child_process.h"
#include "platform/posix/pseudo_terminal.h"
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

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         cfgetispeed(&a) == cfgetispeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

termios settingsOf(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  return settings;
}

bool heldExclusively(int fd) {
  int exclusive = 0;
  return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

/// A cooked pseudo-terminal and its settings before any port opens it, for
/// the tests that look at exclusive use.
class HeldSerialPortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::underEmulator()) {
      GTEST_SKIP() << "qemu-user passes no TIOCEXCL or TIOCGEXCL on to the terminal";
    }
    ASSERT_TRUE(pty.ok());
    makeCooked(pty.slaveFd());
    before = settingsOf(pty.slaveFd());
  }

  PtyPair pty;
  termios before{};
};

TEST_F(HeldSerialPortOnPty, ThePortIsHeldExclusivelyAndGivenBackAsFound) {
  {
    PosixSerialPort port;
    ASSERT_TRUE(port.open({0, pty.slavePath()}));
    EXPECT_FALSE(sameSettings(before, settingsOf(pty.slaveFd())));
    EXPECT_TRUE(heldExclusively(pty.slaveFd()));
    // The last message leaves at the port's speed: the restore waits for it.
    port.write(Bytes(4000, 0x55));
    port.close();
    EXPECT_EQ(pty.waitForBytes(4000, 5).size(), 4000u);
    EXPECT_TRUE(sameSettings(before, settingsOf(pty.slaveFd())));
    EXPECT_FALSE(heldExclusively(pty.slaveFd()));
    ASSERT_TRUE(port.open({0, pty.slavePath()}));
  }  // and by the destructor
  EXPECT_TRUE(sameSettings(before, settingsOf(pty.slaveFd())));
  EXPECT_FALSE(heldExclusively(pty.slaveFd()));
}

TEST_F(HeldSerialPortOnPty, AProbeLeavesTheSettingsAndSkipsAHeldPort) {
  PosixSerialPort prober;
  EXPECT_TRUE(prober.probe({0, pty.slavePath()}));
  EXPECT_FALSE(prober.isOpen());
  EXPECT_TRUE(sameSettings(before, settingsOf(pty.slaveFd())));

  PosixSerialPort holder;
  ASSERT_TRUE(holder.open({0, pty.slavePath()}));
  EXPECT_FALSE(prober.probe({0, pty.slavePath()}));
  EXPECT_EQ(prober.lastFailure().problem, PortProblem::inUse);
  holder.close();
  // Exclusive use alone (a program that takes no lock) also holds it.
  ASSERT_EQ(ioctl(pty.slaveFd(), TIOCEXCL), 0);
  EXPECT_FALSE(prober.probe({0, pty.slavePath()}));
  EXPECT_EQ(prober.lastFailure().problem, PortProblem::inUse);
  ioctl(pty.slaveFd(), TIOCNXCL);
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

TEST(SerialPortOnPty, WritesThatNeverWaitTakeWhatAnUnreadTerminalHoldsAndSeeItsHangUp) {
  kit::PseudoTerminal unread;  // nobody reads its master: its buffer fills
  ASSERT_TRUE(unread.ok()) << unread.error();
  PosixSerialPort port;
  ASSERT_TRUE(port.open({0, unread.slavePath()}));
  const Bytes chunk(4096, 0x55);
  std::size_t taken = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t some = port.writeSome(chunk);
    EXPECT_EQ(port.lastWriteError(), "");
    taken += some;
    if (some < chunk.size()) break;
  }
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, 1000u * chunk.size()) << "the buffer never filled";
  EXPECT_EQ(port.writeSome(chunk), 0u) << "full: nothing more is taken, and nothing waits";
  EXPECT_EQ(port.lastWriteError(), "");
  EXPECT_FALSE(port.hungUp());
  unread.closeMaster();
  EXPECT_TRUE(port.hungUp());
  EXPECT_EQ(port.writeSome(chunk), 0u);
  EXPECT_NE(port.lastWriteError(), "");
}

TEST(SerialPortOnPty, AWriteThatWaitsStillDeliversEveryByteAfterOnesThatNeverWait) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  PosixSerialPort port;
  ASSERT_TRUE(port.open({0, pty.slavePath()}));
  EXPECT_EQ(port.writeSome(Bytes{1, 2}), 2u);
  port.write(Bytes(20000, 3));  // more than the terminal holds: it waits for the reader
  EXPECT_EQ(port.lastWriteError(), "");
  EXPECT_EQ(pty.waitForBytes(20002, 10).size(), 20002u);
}

// The pseudo-terminal of a virtual board that has ended is soon someone's
// terminal window or login: written to, the frames land on their screen.
TEST(SerialPortOnPty, ATerminalSomeProgramUsesIsNeverOpenedNorTouched) {
  PtyPair free;
  PtyPair terminal;
  ASSERT_TRUE(free.ok() && terminal.ok());
  testing::ChildOptions options;
  options.program = "/bin/sleep";
  options.args = {"30"};
  options.terminal = &terminal;
  testing::ChildProcess holder(options);  // sleep, with the pty as its terminal
  ASSERT_TRUE(holder.started());
  makeCooked(terminal.slaveFd());
  termios before{};
  tcgetattr(terminal.slaveFd(), &before);
  struct stat info {};
  ASSERT_EQ(fstat(terminal.slaveFd(), &info), 0);
  // The child takes the terminal as its own just after it starts.
  for (int wait = 0; wait < 500 && !isSomeonesControllingTerminal(info.st_rdev); ++wait) {
    usleep(10000);
  }
  ASSERT_TRUE(isSomeonesControllingTerminal(info.st_rdev));

  PosixSerialPort port;
  EXPECT_FALSE(port.open({0, terminal.slavePath()}));
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.lastFailure().problem, PortProblem::someonesTerminal);
  EXPECT_EQ(port.lastFailure().device, terminal.slavePath());
  EXPECT_FALSE(port.probe({0, terminal.slavePath()}));
  termios after{};
  tcgetattr(terminal.slaveFd(), &after);
  EXPECT_TRUE(sameSettings(before, after));

  // A board's own pseudo-terminal, which nobody has as a terminal, opens.
  ASSERT_TRUE(port.open({0, free.slavePath()}));
  EXPECT_TRUE(port.isPseudoTerminal());
  port.write(Bytes{0x7E});
  EXPECT_EQ(free.waitForBytes(1, 5), Bytes{0x7E});
  holder.sendSignal(SIGTERM);
  holder.finish();
}

TEST(TerminalOwners, TheControllingTerminalIsTheSeventhFieldOfAProcessStat) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"1234 (bash) S 1000 1234 1234 34819 1234 4194560 0 0\n", 34819},
      {"7 (kworker/0:1) I 2 0 0 0 -1 69238880", 0},
      // A name may hold blanks and ") ", which must not shift the fields.
      {"99 (a) b (c) R 1 2 3 34816 5 6", 34816},
      {"99 (x) S 1 2 3 -2 5", 0xfffffffe},
      {"99 (x) S 1 2 3", std::nullopt},
      {"99 x S 1 2 3 4 5", std::nullopt},
      {"99 (x) S 1 2 3 four 5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, field] : cases) EXPECT_EQ(controllingTerminalField(line), field) << line;
  // /dev/pts/3 and /dev/pts/300, as the kernel numbers them in that field.
  EXPECT_EQ(ttyNumberOf(makedev(136, 3)), 34819u);
  EXPECT_EQ(ttyNumberOf(makedev(136, 300)), 44u + (136u << 8) + (256u << 12));
  EXPECT_TRUE(isPseudoTerminalDevice(makedev(136, 300)));
  EXPECT_FALSE(isPseudoTerminalDevice(makedev(4, 64)));   // /dev/ttyS0
  EXPECT_FALSE(isPseudoTerminalDevice(makedev(188, 0)));  // /dev/ttyUSB0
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

TEST(SerialPortDevices, ALiveProcessesLockFileHoldsThePortAStaleOneDoesNot) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const std::string lockFile =
      "/var/lock/LCK.." + std::filesystem::path(pty.slavePath()).filename().string();
  if (std::filesystem::exists(lockFile)) GTEST_SKIP() << lockFile << " is there already";
  const SerialSystemCalls calls = realSerialCalls();
  const auto writeLock = [&](const std::string& text) {
    std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << text;
  };
  writeLock("         1\n");  // init is always alive
  if (!std::filesystem::exists(lockFile)) GTEST_SKIP() << "no writable /var/lock";
  EXPECT_TRUE(calls.lockFileHeld(pty.slavePath()));
  PosixSerialPort port;
  EXPECT_FALSE(port.open({0, pty.slavePath()}));
  EXPECT_EQ(port.lastFailure().problem, PortProblem::inUse);

  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  writeLock(std::to_string(gone) + "\n");
  EXPECT_FALSE(calls.lockFileHeld(pty.slavePath()));
  EXPECT_TRUE(port.open({0, pty.slavePath()}));
  std::filesystem::remove(lockFile);
}

TEST(SerialPortDevices, TheGroupToJoinIsOneThatMayReadAndWrite) {
  const group* dialout = getgrnam("dialout");
  if (geteuid() != 0 || dialout == nullptr) GTEST_SKIP() << "needs root and a dialout group";
  testing::TempDir dir;
  dir.write("ttyFake", "");
  const std::string path = (dir.path() / "ttyFake").string();
  const SerialSystemCalls calls = realSerialCalls();
  ASSERT_EQ(chown(path.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  EXPECT_EQ(calls.deviceGroup(path), "dialout");
  ASSERT_EQ(chmod(path.c_str(), 0620), 0);  // the group may write but not read
  EXPECT_EQ(calls.deviceGroup(path), "");
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  EXPECT_EQ(calls.deviceGroup(path), "");  // joining root's group is no advice to give
}

TEST(SerialPortDevices, UsbDevicesAreListedFromTheSystemWithTheirStableNames) {
  testing::TempDir root;
  namespace fs = std::filesystem;
  fs::create_directories(root.path() / "sys/class/tty");
  fs::create_directories(root.path() / "dev/serial/by-id");
  for (const char* name :
       {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "tty1", "ttyUSBx", "ttyACM7"}) {
    fs::create_directories(root.path() / "sys/class/tty" / name);
    if (std::string(name) != "ttyACM7") root.write(std::string("dev/") + name, "");  // no node
  }
  fs::create_symlink("../../ttyUSB2", root.path() / "dev/serial/by-id/usb-FTDI_A1-if00-port0");
  fs::create_symlink("../../ttyACM0", root.path() / "dev/serial/by-id/usb-Arduino_B2-if00");
  fs::create_symlink("/dev/ttyACM0", root.path() / "dev/serial/by-id/usb-Arduino_B2-if01");
  fs::create_symlink("../../ttyUSB9", root.path() / "dev/serial/by-id/usb-gone-if00");
  EXPECT_EQ(
      listUsbSerialDevices(root.path()),
      (std::vector<SerialDeviceEntry>{
          {"/dev/ttyUSB2", {"/dev/serial/by-id/usb-FTDI_A1-if00-port0"}},
          {"/dev/ttyUSB10", {}},
          {"/dev/ttyACM0",
           {"/dev/serial/by-id/usb-Arduino_B2-if00", "/dev/serial/by-id/usb-Arduino_B2-if01"}},
      }));
  testing::TempDir empty;
  EXPECT_TRUE(listUsbSerialDevices(empty.path()).empty());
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
      *settings = found;
      return step("getAttributes", 0);
    };
    c.setAttributes = [this](int, const termios* settings) {
      log.push_back("setAttributes");
      applied = *settings;
      return step("setAttributes", 0);
    };
    c.restoreAttributes = [this](int, const termios* settings) {
      log.push_back("restoreAttributes");
      restored = *settings;
      return step("restoreAttributes", 0);
    };
    c.exclusiveUse = [this](int, unsigned long request, int* value) {
      const std::string name = request == TIOCEXCL   ? "exclusive"
                               : request == TIOCNXCL ? "not exclusive"
                                                     : "exclusive?";
      log.push_back(name);
      if (request == TIOCGEXCL) *value = heldExclusively ? 1 : 0;
      return step(name, 0);
    };
    c.keepForExit = [this](int, const termios* settings) {
      log.push_back("keep for exit");
      keptForExit = *settings;
    };
    c.forgetForExit = [this](int) { log.push_back("forget for exit"); };
    c.lockFileHeld = [this](const std::string&) {
      log.push_back("lock file?");
      return lockFileHeld;
    };
    c.deviceGroup = [](const std::string&) { return std::string("dialout"); };
    c.deviceUse = [this](int) { return use; };
    c.modemLines = [this](int, unsigned long request, int* lines) {
      std::string name = request == TIOCMBIS ? "raise" : request == TIOCMBIC ? "lower" : "?";
      name += *lines == TIOCM_DTR ? " DTR" : *lines == TIOCM_RTS ? " RTS" : " ?";
      log.push_back(name);
      return step(name, 0);
    };
    c.drain = [this](int fd) {
      EXPECT_EQ(fd, kFd);
      log.push_back("drain");
      if (drainErrors.empty()) return 0;
      errno = drainErrors.front();
      drainErrors.erase(drainErrors.begin());
      return errno == 0 ? 0 : -1;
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
  termios found{};     ///< What getAttributes reports.
  termios applied{};   ///< The last settings set.
  termios restored{};  ///< The last settings given back.
  termios keptForExit{};
  bool heldExclusively = false;
  bool lockFileHeld = false;
  DeviceUse use;
  std::vector<WriteOutcome> writeScript;
  int writeCalls = 0;
  std::vector<int> drainErrors;  ///< errno of each drain call in turn (0: done); then done.
  Bytes delivered;

 private:
  int step(const std::string& name, int success) {
    if (name != failingStep) return success;
    errno = failingErrno;
    return -1;
  }
};

TEST(SerialPortSeam, OpenAndCloseSequenceForAComPort) {
  FakeSystem system;
  cfsetospeed(&system.found, B9600);
  system.found.c_lflag = ECHO | ICANON;
  PosixSerialPort port(system.calls());
  ASSERT_TRUE(port.open({3, ""}));
  EXPECT_EQ(system.log,
            (std::vector<std::string>{"open /dev/ttyS2", "lock", "lock file?", "getFlags",
                                      "setFlags", "getAttributes", "keep for exit", "setAttributes",
                                      "raise DTR", "lower RTS", "exclusive"}));
  EXPECT_EQ(cfgetospeed(&system.keptForExit), static_cast<speed_t>(B9600));
  EXPECT_EQ(system.openFlags & (O_ACCMODE | O_NOCTTY | O_NONBLOCK), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_EQ(system.setFlagsValue & O_NONBLOCK, 0);
  EXPECT_EQ(cfgetospeed(&system.applied), static_cast<speed_t>(B57600));

  system.log.clear();
  port.close();
  EXPECT_EQ(system.log, (std::vector<std::string>{"not exclusive", "restoreAttributes",
                                                  "forget for exit", "close"}));
  EXPECT_EQ(cfgetospeed(&system.restored), static_cast<speed_t>(B9600));
  EXPECT_EQ(system.restored.c_lflag, static_cast<tcflag_t>(ECHO | ICANON));
}

TEST(SerialPortSeam, AProbeChangesNothing) {
  FakeSystem system;
  PosixSerialPort port(system.calls());
  EXPECT_TRUE(port.probe({1, ""}));
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(system.log, (std::vector<std::string>{"open /dev/ttyS0", "lock", "lock file?",
                                                  "exclusive?", "getAttributes", "close"}));
}

TEST(SerialPortSeam, WhyAnOpenFailed) {
  struct Case {
    std::string failingStep;
    int error;
    bool lockFile;
    bool exclusive;
    PortProblem problem;
    std::string group;
    bool someonesTerminal = false;
  };
  const Case cases[] = {
      {"open", ENOENT, false, false, PortProblem::noSuchDevice, ""},
      {"open", EIO, false, false, PortProblem::noSuchDevice, ""},
      {"open", EACCES, false, false, PortProblem::permissionDenied, "dialout"},
      {"open", EBUSY, false, false, PortProblem::inUse, ""},
      {"lock", EWOULDBLOCK, false, false, PortProblem::inUse, ""},
      {"", 0, true, false, PortProblem::inUse, ""},
      {"", 0, false, true, PortProblem::inUse, ""},
      {"getAttributes", ENOTTY, false, false, PortProblem::notASerialPort, ""},
      {"setAttributes", EIO, false, false, PortProblem::other, ""},
      {"", 0, false, false, PortProblem::someonesTerminal, "", true},
  };
  for (const Case& c : cases) {
    for (bool probing : {false, true}) {
      if (probing && c.failingStep == "setAttributes") continue;  // a probe sets nothing
      // The open leaves exclusive use to the kernel's EBUSY (above): the flag
      // can outlive a holder that was killed.
      if (!probing && c.exclusive) continue;
      FakeSystem system;
      system.failingStep = c.failingStep;
      system.failingErrno = c.error;
      system.lockFileHeld = c.lockFile;
      system.heldExclusively = c.exclusive;
      system.use = {c.someonesTerminal, c.someonesTerminal};
      PosixSerialPort port(system.calls());
      EXPECT_FALSE(probing ? port.probe({2, ""}) : port.open({2, ""}));
      const PortFailure failure = port.lastFailure();
      EXPECT_EQ(failure.problem, c.problem) << c.failingStep << " " << c.error;
      EXPECT_EQ(failure.device, "/dev/ttyS1");
      EXPECT_EQ(failure.group, c.group);
      // A port someone else holds is let go of untouched.
      if (c.problem == PortProblem::inUse || c.problem == PortProblem::someonesTerminal) {
        EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "getAttributes"), 0);
      }
      // Nor is a terminal in use locked or asked about.
      if (c.problem == PortProblem::someonesTerminal) {
        EXPECT_EQ(system.log, (std::vector<std::string>{"open /dev/ttyS1", "close"}));
      }
    }
  }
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
    // Settings that may have been changed are given back before the close.
    const bool touched =
        failing == "setAttributes" || failing == "raise DTR" || failing == "lower RTS";
    EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "restoreAttributes"),
              touched ? 1 : 0)
        << failing;
  }
}

TEST(SerialPortSeam, APortLockedElsewhereIsClosedUntouchedButALocklessDeviceIsUsed) {
  FakeSystem held;
  held.failingStep = "lock";
  held.failingErrno = EWOULDBLOCK;
  PosixSerialPort port(held.calls());
  EXPECT_FALSE(port.open({1, ""}));
  EXPECT_EQ(held.log, (std::vector<std::string>{"open /dev/ttyS0", "lock", "close"}));
  EXPECT_EQ(port.lastFailure().problem, PortProblem::inUse);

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

TEST(SerialPortSeam, WritesThatNeverWaitSwitchTheDeviceOnceAndStopWhereItIsFull) {
  FakeSystem system;
  system.writeScript = {{2, 0}, {-1, EINTR}, {1, 0}, {-1, EAGAIN}, {-1, EAGAIN}, {-1, EIO}};
  PosixSerialPort port(system.calls());
  ASSERT_TRUE(port.open({1, ""}));
  system.log.clear();
  EXPECT_EQ(port.writeSome(Bytes{1, 2, 3, 4, 5}), 3u);
  EXPECT_EQ(port.lastWriteError(), "");
  EXPECT_EQ(system.setFlagsValue & O_NONBLOCK, O_NONBLOCK);
  EXPECT_EQ(port.writeSome(Bytes{4, 5}), 0u);
  EXPECT_EQ(port.lastWriteError(), "");
  EXPECT_EQ(port.writeSome(Bytes{4, 5}), 0u);
  EXPECT_EQ(port.lastWriteError(), std::strerror(EIO));
  EXPECT_EQ(system.delivered, (Bytes{1, 2, 3}));
  EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "setFlags"), 1);
  // A write that waits puts the device back as open left it, once.
  port.write(Bytes{6});
  EXPECT_EQ(system.setFlagsValue & O_NONBLOCK, 0);
  EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "setFlags"), 2);
  EXPECT_EQ(system.delivered, (Bytes{1, 2, 3, 6}));
}

TEST(SerialPortSeam, DrainWaitsThroughSignalsAndGivesUpOnAnError) {
  struct Case {
    std::vector<int> errors;
    long calls;
  };
  for (const Case& c : {Case{{}, 1}, Case{{EINTR, EINTR, 0}, 3}, Case{{EIO, EINTR}, 1}}) {
    FakeSystem system;
    PosixSerialPort port(system.calls());
    ASSERT_TRUE(port.open({1, ""}));
    system.drainErrors = c.errors;
    port.drain();
    EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "drain"), c.calls);
  }
  FakeSystem closed;
  PosixSerialPort port(closed.calls());
  port.drain();
  EXPECT_TRUE(closed.log.empty());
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
