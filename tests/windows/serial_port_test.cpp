#include "platform/win32/win32_serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ggx {
namespace {

using Bytes = std::vector<std::uint8_t>;

HANDLE const kDevice = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1234));

/// A COM device that records every call the port makes. `refuse` names the
/// call that fails; `error` is what GetLastError then says.
struct FakeDevice {
  std::vector<std::string> calls;
  std::string openedName;
  std::string refuse;
  DWORD error = ERROR_ACCESS_DENIED;
  COMMPROP properties{};
  COMMTIMEOUTS timeouts{7, 11, 13, 17, 19};
  COMMTIMEOUTS timeoutsWritten{};
  DCB state{};
  DCB stateWritten{};
  std::vector<DCB> stateHistory;
  std::vector<COMMTIMEOUTS> timeoutsHistory;
  DWORD inQueue = 0;
  DWORD outQueue = 0;
  DWORD escape = 0;
  std::vector<DWORD> writeLimits;  ///< Bytes each write takes; the rest take all.
  Bytes wire;

  BOOL call(const std::string& name) {
    calls.push_back(name);
    return refuse == name ? FALSE : TRUE;
  }

  CommCalls commCalls() {
    CommCalls c;
    c.createFile = [this](const char* name) {
      openedName = name;
      return call("CreateFileA") ? kDevice : INVALID_HANDLE_VALUE;
    };
    c.getCommProperties = [this](HANDLE, COMMPROP* p) {
      *p = properties;
      return call("GetCommProperties");
    };
    c.setupComm = [this](HANDLE, DWORD in, DWORD out) {
      inQueue = in;
      outQueue = out;
      return call("SetupComm");
    };
    c.getCommTimeouts = [this](HANDLE, COMMTIMEOUTS* t) {
      *t = timeouts;
      return call("GetCommTimeouts");
    };
    c.setCommTimeouts = [this](HANDLE, COMMTIMEOUTS* t) {
      timeoutsWritten = *t;
      timeoutsHistory.push_back(*t);
      return call("SetCommTimeouts");
    };
    c.getCommState = [this](HANDLE, DCB* s) {
      EXPECT_EQ(s->DCBlength, sizeof(DCB));
      *s = state;
      return call("GetCommState");
    };
    c.setCommState = [this](HANDLE, DCB* s) {
      stateWritten = *s;
      stateHistory.push_back(*s);
      return call("SetCommState");
    };
    c.escapeCommFunction = [this](HANDLE, DWORD f) {
      escape = f;
      return call("EscapeCommFunction");
    };
    c.writeFile = [this](HANDLE, const void* data, DWORD size, DWORD* written) {
      DWORD take = size;
      if (!writeLimits.empty()) {
        take = std::min(size, writeLimits.front());
        writeLimits.erase(writeLimits.begin());
      }
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      wire.insert(wire.end(), bytes, bytes + take);
      *written = take;
      return call("WriteFile");
    };
    c.flushFileBuffers = [this](HANDLE) { return call("FlushFileBuffers"); };
    c.closeHandle = [this](HANDLE h) {
      EXPECT_EQ(h, kDevice);
      return call("CloseHandle");
    };
    c.lastError = [this] { return error; };
    return c;
  }
};

const std::vector<std::string> kOpenCalls = {"CreateFileA",     "GetCommProperties", "SetupComm",
                                             "GetCommTimeouts", "SetCommTimeouts",   "GetCommState",
                                             "SetCommState",    "EscapeCommFunction"};

const std::vector<std::string> kGiveBackCalls = {"FlushFileBuffers", "SetCommState",
                                                 "SetCommTimeouts"};

TEST(Win32SerialPort, OpensThroughTheCommCallsInOrderAndRaisesDtrLast) {
  FakeDevice device;
  Win32SerialPort port(device.commCalls());
  ASSERT_TRUE(port.open({3, {}}));
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(device.openedName, "COM3");
  EXPECT_EQ(device.calls, kOpenCalls);
  EXPECT_EQ(device.escape, static_cast<DWORD>(SETDTR));
  // Time-outs go back exactly as the port had them.
  EXPECT_EQ(device.timeoutsWritten.ReadIntervalTimeout, 7u);
  EXPECT_EQ(device.timeoutsWritten.ReadTotalTimeoutMultiplier, 11u);
  EXPECT_EQ(device.timeoutsWritten.ReadTotalTimeoutConstant, 13u);
  EXPECT_EQ(device.timeoutsWritten.WriteTotalTimeoutMultiplier, 17u);
  EXPECT_EQ(device.timeoutsWritten.WriteTotalTimeoutConstant, 19u);
}

TEST(Win32SerialPort, ThePortIsGivenBackAsFoundWhenClosed) {
  FakeDevice device;
  device.state.DCBlength = sizeof(DCB);
  device.state.BaudRate = CBR_9600;
  device.state.ByteSize = 7;
  device.state.fDtrControl = DTR_CONTROL_ENABLE;
  device.state.fOutX = TRUE;
  {
    Win32SerialPort port(device.commCalls());
    ASSERT_TRUE(port.open({3, {}}));
    device.calls.clear();
    port.write(Bytes{0x7E, 0x98, 0x0D, 0x0A});
    port.close();
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"WriteFile", "FlushFileBuffers", "SetCommState",
                                        "SetCommTimeouts", "CloseHandle"}));
    ASSERT_TRUE(port.open({3, {}}));
    device.calls.clear();
  }  // the destructor gives it back too
  EXPECT_EQ(device.calls, (std::vector<std::string>{"FlushFileBuffers", "SetCommState",
                                                    "SetCommTimeouts", "CloseHandle"}));
  const DCB& back = device.stateHistory.back();
  EXPECT_EQ(back.BaudRate, static_cast<DWORD>(CBR_9600));
  EXPECT_EQ(back.ByteSize, 7);
  EXPECT_EQ(back.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(back.fOutX, 1u);
  EXPECT_EQ(device.timeoutsHistory.back().WriteTotalTimeoutConstant, 19u);
}

TEST(Win32SerialPort, AProbeChangesNothingAndFailuresSayWhy) {
  FakeDevice device;
  Win32SerialPort port(device.commCalls());
  EXPECT_TRUE(port.probe({7, {}}));
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(device.calls, (std::vector<std::string>{"CreateFileA", "GetCommState", "CloseHandle"}));

  const std::pair<DWORD, PortProblem> cases[] = {
      {ERROR_FILE_NOT_FOUND, PortProblem::noSuchDevice},
      {ERROR_ACCESS_DENIED, PortProblem::inUse},
      {ERROR_GEN_FAILURE, PortProblem::other},
  };
  for (const auto& [error, problem] : cases) {
    FakeDevice refusing;
    refusing.refuse = "CreateFileA";
    refusing.error = error;
    Win32SerialPort refused(refusing.commCalls());
    EXPECT_FALSE(refused.open({12, {}}));
    EXPECT_EQ(refused.lastFailure().problem, problem) << error;
    EXPECT_EQ(refused.lastFailure().device, "COM12");
    EXPECT_FALSE(refused.probe({12, {}}));
    EXPECT_EQ(refused.lastFailure().problem, problem) << error;
  }
}

TEST(Win32SerialPort, DeviceNamesUseTheDeviceNamespaceFromComTen) {
  EXPECT_EQ(deviceNameFor({1, {}}), "COM1");
  EXPECT_EQ(deviceNameFor({9, {}}), "COM9");
  EXPECT_EQ(deviceNameFor({10, {}}), "\\\\.\\COM10");
  EXPECT_EQ(deviceNameFor({255, {}}), "\\\\.\\COM255");
  EXPECT_EQ(deviceNameFor({0, "/dev/ttyUSB0"}), "");

  FakeDevice device;
  Win32SerialPort port(device.commCalls());
  ASSERT_TRUE(port.open({12, {}}));
  EXPECT_EQ(device.openedName, "\\\\.\\COM12");
}

TEST(Win32SerialPort, ADevicePathNeverOpens) {
  FakeDevice device;
  Win32SerialPort port(device.commCalls());
  EXPECT_FALSE(port.open({0, "/dev/ttyUSB0"}));
  EXPECT_FALSE(port.isOpen());
  EXPECT_TRUE(device.calls.empty());
}

TEST(Win32SerialPort, QueueSizesAreTheCurrentOnesElseTheMaximumElse16384) {
  struct Case {
    DWORD currentRx, maxRx, currentTx, maxTx, expectedIn, expectedOut;
  };
  const Case cases[] = {
      {4096, 8192, 2048, 8192, 4096, 2048},  // current sizes win
      {0, 8192, 0, 1024, 8192, 1024},        // none now: the maximum
      {0, 0, 0, 0, 16384, 16384},            // neither
      {512, 0, 0, 0, 512, 16384},            // each queue on its own
      {0, 0, 0, 300, 16384, 300},
  };
  for (const Case& c : cases) {
    FakeDevice device;
    device.properties.dwCurrentRxQueue = c.currentRx;
    device.properties.dwMaxRxQueue = c.maxRx;
    device.properties.dwCurrentTxQueue = c.currentTx;
    device.properties.dwMaxTxQueue = c.maxTx;
    Win32SerialPort port(device.commCalls());
    ASSERT_TRUE(port.open({1, {}}));
    EXPECT_EQ(device.inQueue, c.expectedIn) << c.currentRx << " " << c.maxRx;
    EXPECT_EQ(device.outQueue, c.expectedOut) << c.currentTx << " " << c.maxTx;
  }
}

TEST(Win32SerialPort, TheStateIsSetFieldByFieldOverWhatThePortHad) {
  FakeDevice device;
  // A port left by another program with everything the open must undo.
  DCB& before = device.state;
  before.DCBlength = sizeof(DCB);
  before.BaudRate = CBR_9600;
  before.ByteSize = 7;
  before.Parity = EVENPARITY;
  before.StopBits = TWOSTOPBITS;
  before.fBinary = FALSE;
  before.fParity = TRUE;
  before.fOutxCtsFlow = TRUE;
  before.fOutxDsrFlow = TRUE;
  before.fDtrControl = DTR_CONTROL_HANDSHAKE;
  before.fDsrSensitivity = TRUE;
  before.fTXContinueOnXoff = TRUE;
  before.fOutX = TRUE;
  before.fInX = TRUE;
  before.fErrorChar = TRUE;
  before.fNull = TRUE;
  before.fRtsControl = RTS_CONTROL_HANDSHAKE;
  before.fAbortOnError = TRUE;
  before.XonChar = 0x11;
  before.ErrorChar = '?';
  Win32SerialPort port(device.commCalls());
  ASSERT_TRUE(port.open({2, {}}));

  const DCB& after = device.stateWritten;
  EXPECT_EQ(after.DCBlength, sizeof(DCB));
  EXPECT_EQ(after.BaudRate, static_cast<DWORD>(CBR_57600));
  EXPECT_EQ(after.ByteSize, 8);
  EXPECT_EQ(after.Parity, NOPARITY);
  EXPECT_EQ(after.StopBits, ONESTOPBIT);
  EXPECT_EQ(after.fBinary, 1u);
  EXPECT_EQ(after.fParity, 0u);
  EXPECT_EQ(after.fOutxCtsFlow, 0u);
  EXPECT_EQ(after.fOutxDsrFlow, 0u);
  EXPECT_EQ(after.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(after.fDsrSensitivity, 0u);
  EXPECT_EQ(after.fOutX, 0u);
  EXPECT_EQ(after.fInX, 0u);
  EXPECT_EQ(after.fNull, 0u);
  EXPECT_EQ(after.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  EXPECT_EQ(after.fAbortOnError, 0u);
  // Left as the port had them.
  EXPECT_EQ(after.fTXContinueOnXoff, 1u);
  EXPECT_EQ(after.fErrorChar, 1u);
  EXPECT_EQ(after.ErrorChar, '?');
  EXPECT_EQ(after.XonChar, 0x11);
}

TEST(Win32SerialPort, ARefusedStepClosesTheDeviceAndFails) {
  for (std::size_t step = 1; step < kOpenCalls.size(); ++step) {
    FakeDevice device;
    device.refuse = kOpenCalls[step];
    Win32SerialPort port(device.commCalls());
    EXPECT_FALSE(port.open({4, {}})) << device.refuse;
    EXPECT_FALSE(port.isOpen());
    std::vector<std::string> expected(kOpenCalls.begin(),
                                      kOpenCalls.begin() + static_cast<std::ptrdiff_t>(step) + 1);
    // Once the state has been read, what was found is given back.
    if (kOpenCalls[step] == "SetCommState" || kOpenCalls[step] == "EscapeCommFunction") {
      expected.insert(expected.end(), kGiveBackCalls.begin(), kGiveBackCalls.end());
    }
    expected.push_back("CloseHandle");
    EXPECT_EQ(device.calls, expected) << device.refuse;
  }

  FakeDevice absent;
  absent.refuse = "CreateFileA";
  Win32SerialPort port(absent.commCalls());
  EXPECT_FALSE(port.open({4, {}}));
  EXPECT_EQ(absent.calls, std::vector<std::string>{"CreateFileA"});
}

TEST(Win32SerialPort, APortWithoutModemLinesHasNoDtrToRaise) {
  FakeDevice device;
  device.refuse = "EscapeCommFunction";
  device.error = ERROR_NOT_SUPPORTED;
  Win32SerialPort port(device.commCalls());
  ASSERT_TRUE(port.open({5, {}}));
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(device.calls, kOpenCalls);
}

TEST(Win32SerialPort, WritesFinishAfterShortWritesAndStopOnFailure) {
  FakeDevice device;
  Win32SerialPort port(device.commCalls());
  ASSERT_TRUE(port.open({1, {}}));
  device.calls.clear();

  const Bytes bytes = {0x7E, 0x9E, 0x0D, 0x0A, 0x00, 0xFF, 0x80, 0x1A};
  device.writeLimits = {3, 1};
  port.write(bytes);
  EXPECT_EQ(device.wire, bytes);
  EXPECT_EQ(device.calls.size(), 3u);

  // A write time-out that takes nothing ends the write; so does a refusal.
  device.wire.clear();
  device.calls.clear();
  device.writeLimits = {2, 0};
  port.write(bytes);
  EXPECT_EQ(device.wire, Bytes(bytes.begin(), bytes.begin() + 2));
  EXPECT_EQ(device.calls.size(), 2u);

  device.wire.clear();
  device.calls.clear();
  device.refuse = "WriteFile";
  port.write(bytes);
  EXPECT_EQ(device.calls.size(), 1u);
  EXPECT_TRUE(port.isOpen());
}

TEST(Win32SerialPort, ReopenCloseAndWritesWhileClosed) {
  FakeDevice device;
  Win32SerialPort port(device.commCalls());
  ASSERT_TRUE(port.open({1, {}}));
  ASSERT_TRUE(port.open({2, {}}));
  // The first device is given back and closed before the second opens.
  EXPECT_EQ(device.calls[kOpenCalls.size() + kGiveBackCalls.size()], "CloseHandle");
  port.close();
  EXPECT_FALSE(port.isOpen());
  device.calls.clear();
  port.write(Bytes{1, 2, 3});
  port.drain();
  port.close();
  EXPECT_TRUE(device.calls.empty());
}

TEST(Win32SerialPort, DrainWaitsForTheDriverToSendEverything) {
  FakeDevice device;
  Win32SerialPort port(device.commCalls());
  ASSERT_TRUE(port.open({1, {}}));
  device.calls.clear();
  port.drain();
  EXPECT_EQ(device.calls, (std::vector<std::string>{"FlushFileBuffers"}));
}

/// A device whose WriteFile waits until the test lets it go, as a board that
/// stops reading holds a synchronous write, or until PurgeComm aborts it.
struct HeldWrites {
  std::mutex mutex;
  std::condition_variable changed;
  bool flowing = false;
  bool purged = false;
  int purges = 0;
  Bytes wire;

  /// `calls` with their writes, purges and error checks replaced by this device's.
  CommCalls install(CommCalls calls) {
    calls.writeFile = [this](HANDLE, const void* data, DWORD size, DWORD* written) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return flowing || purged; });
      *written = 0;
      if (purged) return FALSE;
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      wire.insert(wire.end(), bytes, bytes + size);
      *written = size;
      changed.notify_all();
      return TRUE;
    };
    calls.purgeComm = [this](HANDLE, DWORD) {
      const std::lock_guard lock(mutex);
      purged = true;
      ++purges;
      changed.notify_all();
      return TRUE;
    };
    calls.clearCommError = [](HANDLE, COMSTAT* status) {
      status->cbOutQue = 0;
      return TRUE;
    };
    return calls;
  }
  void letFlow() {
    const std::lock_guard lock(mutex);
    flowing = true;
    changed.notify_all();
  }
  bool waitForWire(std::size_t size) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return wire.size() >= size; });
  }
};

/// A port on a FakeDevice whose writes HeldWrites holds.
class Win32SerialPortWithHeldWrites : public ::testing::Test {
 protected:
  FakeDevice device;
  HeldWrites held;
  Win32SerialPort port{held.install(device.commCalls())};
};

TEST_F(Win32SerialPortWithHeldWrites, WritesThatNeverWaitGoThroughAWriterOneBufferAtATime) {
  ASSERT_TRUE(port.open({1, {}}));
  EXPECT_EQ(port.writeSome(Bytes{1, 2, 3}), 3u);
  EXPECT_EQ(port.writeSome(Bytes{4}), 0u) << "the writer still holds the first buffer";
  EXPECT_EQ(port.lastWriteError(), "");
  EXPECT_EQ(port.queuedOutputBytes(), 3);
  held.letFlow();
  ASSERT_TRUE(held.waitForWire(3));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (port.writeSome(Bytes{4}) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(held.waitForWire(4));
  EXPECT_EQ(held.wire, (Bytes{1, 2, 3, 4}));
  device.calls.clear();
  port.close();
  EXPECT_EQ(held.purges, 0);
  EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "FlushFileBuffers"), 1);
}

TEST_F(Win32SerialPortWithHeldWrites, ClosingAbortsAWriteTheDeviceDoesNotTake) {
  ASSERT_TRUE(port.open({1, {}}));
  EXPECT_EQ(port.writeSome(Bytes{1, 2, 3}), 3u);
  device.calls.clear();
  port.close();
  EXPECT_FALSE(port.isOpen());
  EXPECT_GE(held.purges, 1);
  EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "FlushFileBuffers"), 0)
      << "waiting for bytes that never go would hold the close";
}

TEST(Win32SerialPort, ADeviceThatAnswersNoStatusHasHungUp) {
  FakeDevice device;
  CommCalls calls = device.commCalls();
  bool answers = true;
  calls.clearCommError = [&answers](HANDLE, COMSTAT*) { return answers ? TRUE : FALSE; };
  Win32SerialPort port(calls);
  EXPECT_FALSE(port.hungUp()) << "nothing open";
  ASSERT_TRUE(port.open({1, {}}));
  EXPECT_FALSE(port.hungUp());
  answers = false;
  EXPECT_TRUE(port.hungUp());
}

}  // namespace
}  // namespace ggx
