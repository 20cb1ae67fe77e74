#include "platform/win32/win32_serial_port.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace ggx {
namespace {

// What a driver that tells nothing about its queues is given.
constexpr DWORD kDefaultQueueSize = 16384;

// A console control handler is given no context, so the open port and what
// it is to be given back are recorded here for it.
struct PortToGiveBack {
  CommCalls* calls = nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  COMMTIMEOUTS timeouts{};
  DCB state{};
};
PortToGiveBack toGiveBack;
// Initialised in place: a critical section must not be copied once made.
struct GiveBackLock {
  GiveBackLock() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
};
CRITICAL_SECTION* toGiveBackLock() {
  static GiveBackLock lock;
  return &lock.section;
}

BOOL WINAPI giveBackOnControl(DWORD) {
  EnterCriticalSection(toGiveBackLock());
  if (toGiveBack.calls != nullptr) {
    toGiveBack.calls->setCommState(toGiveBack.handle, &toGiveBack.state);
    toGiveBack.calls->setCommTimeouts(toGiveBack.handle, &toGiveBack.timeouts);
  }
  LeaveCriticalSection(toGiveBackLock());
  return FALSE;  // the next handler (the default one ends the process) goes on
}

PortProblem problemOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PortProblem::noSuchDevice;
    case ERROR_ACCESS_DENIED:  // what a COM port held by another program answers
    case ERROR_SHARING_VIOLATION:
      return PortProblem::inUse;
    default:
      return PortProblem::other;
  }
}

}  // namespace

CommCalls realCommCalls() {
  CommCalls calls;
  calls.createFile = [](const char* name) {
    return ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  };
  calls.getCommProperties = [](HANDLE h, COMMPROP* p) { return ::GetCommProperties(h, p); };
  calls.setupComm = [](HANDLE h, DWORD in, DWORD out) { return ::SetupComm(h, in, out); };
  calls.getCommTimeouts = [](HANDLE h, COMMTIMEOUTS* t) { return ::GetCommTimeouts(h, t); };
  calls.setCommTimeouts = [](HANDLE h, COMMTIMEOUTS* t) { return ::SetCommTimeouts(h, t); };
  calls.getCommState = [](HANDLE h, DCB* state) { return ::GetCommState(h, state); };
  calls.setCommState = [](HANDLE h, DCB* state) { return ::SetCommState(h, state); };
  calls.escapeCommFunction = [](HANDLE h, DWORD f) { return ::EscapeCommFunction(h, f); };
  calls.writeFile = [](HANDLE h, const void* data, DWORD size, DWORD* written) {
    return ::WriteFile(h, data, size, written, nullptr);
  };
  calls.flushFileBuffers = [](HANDLE h) { return ::FlushFileBuffers(h); };
  calls.closeHandle = [](HANDLE h) { return ::CloseHandle(h); };
  calls.lastError = [] { return ::GetLastError(); };
  calls.clearCommError = [](HANDLE handle, COMSTAT* status) {
    DWORD errors = 0;
    return ::ClearCommError(handle, &errors, status);
  };
  calls.purgeComm = [](HANDLE handle, DWORD flags) { return ::PurgeComm(handle, flags); };
  return calls;
}

std::string deviceNameFor(const PortTarget& target) {
  if (target.comNumber <= 0) return {};
  const std::string name = "COM" + std::to_string(target.comNumber);
  return target.comNumber >= 10 ? "\\\\.\\" + name : name;
}

QueueSizes queueSizesFor(const COMMPROP& properties) {
  const auto pick = [](DWORD current, DWORD maximum) {
    if (current != 0) return current;
    return maximum != 0 ? maximum : kDefaultQueueSize;
  };
  return {pick(properties.dwCurrentRxQueue, properties.dwMaxRxQueue),
          pick(properties.dwCurrentTxQueue, properties.dwMaxTxQueue)};
}

void applyLineSettings(DCB& state) {
  state.BaudRate = CBR_57600;
  state.ByteSize = 8;
  state.Parity = NOPARITY;
  state.StopBits = ONESTOPBIT;
  state.fBinary = TRUE;
  state.fParity = FALSE;
  state.fOutxCtsFlow = FALSE;
  state.fOutxDsrFlow = FALSE;
  state.fDtrControl = DTR_CONTROL_DISABLE;
  state.fDsrSensitivity = FALSE;
  state.fOutX = FALSE;
  state.fInX = FALSE;
  state.fNull = FALSE;
  state.fRtsControl = RTS_CONTROL_DISABLE;
  state.fAbortOnError = FALSE;
}

Win32SerialPort::Win32SerialPort(CommCalls calls) : calls_(std::move(calls)) {}

Win32SerialPort::~Win32SerialPort() {
  close();
}

bool Win32SerialPort::openDevice(const PortTarget& target) {
  close();
  failure_ = {};
  name_ = target.comNumber > 0 ? "COM" + std::to_string(target.comNumber) : target.devicePath;
  const std::string name = deviceNameFor(target);
  if (name.empty()) {
    // A device path names nothing where serial ports are COM ports.
    failure_ = {PortProblem::noSuchDevice, name_, "", ""};
    return false;
  }
  handle_ = calls_.createFile(name.c_str());
  if (handle_ == INVALID_HANDLE_VALUE) {
    const DWORD error = calls_.lastError();
    failure_ = {problemOf(error), name_, "Windows error " + std::to_string(error), ""};
    return false;
  }
  return true;
}

bool Win32SerialPort::open(const PortTarget& target) {
  if (!openDevice(target)) return false;
  if (configure()) return true;
  return abandon();
}

bool Win32SerialPort::probe(const PortTarget& target) {
  if (!openDevice(target)) return false;
  // Reading the state is all the test a COM device needs; nothing is changed.
  DCB state{};
  state.DCBlength = sizeof state;
  if (!calls_.getCommState(handle_, &state)) return abandon();
  close();
  return true;
}

bool Win32SerialPort::abandon() {
  const DWORD error = calls_.lastError();
  failure_ = {PortProblem::other, name_, "Windows error " + std::to_string(error), ""};
  close();
  return false;
}

bool Win32SerialPort::configure() {
  COMMPROP properties{};
  if (!calls_.getCommProperties(handle_, &properties)) return false;
  const QueueSizes queues = queueSizesFor(properties);
  if (!calls_.setupComm(handle_, queues.input, queues.output)) return false;

  // The time-outs are written back as the port has them (normally none, so a
  // write returns once the driver has taken every byte).
  COMMTIMEOUTS timeouts{};
  if (!calls_.getCommTimeouts(handle_, &timeouts)) return false;
  if (!calls_.setCommTimeouts(handle_, &timeouts)) return false;

  DCB state{};
  state.DCBlength = sizeof state;
  if (!calls_.getCommState(handle_, &state)) return false;
  // What the port had is what it gets back at close (the driver keeps a COM
  // port's settings after the last handle is closed), and at a Ctrl-C.
  savedTimeouts_ = timeouts;
  savedState_ = state;
  restoreOnClose_ = true;
  EnterCriticalSection(toGiveBackLock());
  toGiveBack = {&calls_, handle_, timeouts, state};
  LeaveCriticalSection(toGiveBackLock());
  SetConsoleCtrlHandler(giveBackOnControl, TRUE);

  applyLineSettings(state);
  if (!calls_.setCommState(handle_, &state)) return false;

  // DTR control is off in the state so that the driver leaves the line alone
  // from here on; it is then raised by hand, once. A port without modem lines
  // (a USB adapter without them, or under Wine a COM port mapped to a
  // pseudo-terminal) answers ERROR_NOT_SUPPORTED: it has no DTR to raise and
  // carries the bytes all the same.
  if (!calls_.escapeCommFunction(handle_, SETDTR) && calls_.lastError() != ERROR_NOT_SUPPORTED) {
    return false;
  }
  return true;
}

void Win32SerialPort::write(std::span<const std::uint8_t> bytes) {
  writeError_.clear();
  if (!isOpen()) {
    writeError_ = "the port is not open";
    return;
  }
  // A waiting write and writes that never wait do not mix: the writer
  // thread's bytes go first.
  stopWriter();
  writeError_ = writeAll(bytes);
}

std::string Win32SerialPort::writeAll(std::span<const std::uint8_t> bytes) const {
  const std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, MAXDWORD));
    DWORD written = 0;
    // A write time-out that the port came with can cut a write short; what is
    // left goes in the next call. A refusal, or a call that took nothing (the
    // device is gone or stuck), ends the write; the caller may look at why.
    if (!calls_.writeFile(handle_, next, chunk, &written)) {
      return "Windows error " + std::to_string(calls_.lastError());
    }
    if (written == 0) return "the device took no bytes";
    written = std::min(written, chunk);
    next += written;
    left -= written;
  }
  return {};
}

std::size_t Win32SerialPort::writeSome(std::span<const std::uint8_t> bytes) {
  writeError_.clear();
  if (!isOpen()) {
    writeError_ = "the port is not open";
    return 0;
  }
  if (!writer_.joinable()) {
    writerStop_ = false;
    writer_ = std::thread([this] { writeHandedOver(); });
  }
  const std::lock_guard lock(writerLock_);
  if (!writerError_.empty()) {
    writeError_ = std::exchange(writerError_, {});
    return 0;
  }
  // A synchronous write to a COM port returns once its bytes have gone on
  // the line: the writer takes one buffer at a time, and nothing more while
  // the device is slow to take it.
  if (!handedOver_.empty() || bytes.empty()) return 0;
  handedOver_.assign(bytes.begin(), bytes.end());
  writerWake_.notify_one();
  return bytes.size();
}

void Win32SerialPort::writeHandedOver() {
  std::unique_lock lock(writerLock_);
  while (true) {
    writerWake_.wait(lock, [this] { return writerStop_ || !handedOver_.empty(); });
    if (handedOver_.empty()) return;  // told to stop, with nothing left to write
    const std::vector<std::uint8_t> bytes = handedOver_;
    lock.unlock();
    std::string error = writeAll(bytes);
    lock.lock();
    if (!error.empty()) writerError_ = std::move(error);
    handedOver_.clear();
    writerWake_.notify_all();
  }
}

bool Win32SerialPort::stopWriter() {
  if (!writer_.joinable()) return false;
  std::unique_lock lock(writerLock_);
  writerStop_ = true;
  writerWake_.notify_one();
  // The last buffer has time to leave at the line's speed (a frame takes
  // 70 ms); a write the device does not take holds the writer, and is
  // aborted, as often as it takes, until the writer has let go of it.
  writerWake_.wait_for(lock, std::chrono::milliseconds(250),
                       [this] { return handedOver_.empty(); });
  bool cut = false;
  while (!handedOver_.empty()) {
    if (calls_.purgeComm) calls_.purgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    cut = true;
    writerWake_.wait_for(lock, std::chrono::milliseconds(10));
  }
  lock.unlock();
  writer_.join();
  writerError_.clear();
  return cut;
}

bool Win32SerialPort::hungUp() {
  // A COM port whose device has gone answers no more status requests.
  COMSTAT status{};
  return isOpen() && calls_.clearCommError && !calls_.clearCommError(handle_, &status);
}

void Win32SerialPort::discardOutput() {
  if (isOpen() && calls_.purgeComm) calls_.purgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
}

void Win32SerialPort::drain() {
  // FlushFileBuffers on a COM port returns once the driver has sent every
  // byte; its result, like a write's, is not checked.
  if (isOpen()) calls_.flushFileBuffers(handle_);
}

long Win32SerialPort::queuedOutputBytes() {
  COMSTAT status{};
  if (!isOpen() || !calls_.clearCommError || !calls_.clearCommError(handle_, &status)) return -1;
  // Bytes the writer thread holds may not have reached the driver yet.
  const std::lock_guard lock(writerLock_);
  return static_cast<long>(std::max<std::size_t>(status.cbOutQue, handedOver_.size()));
}

void Win32SerialPort::close() {
  if (!isOpen()) return;
  const bool cut = stopWriter();
  if (restoreOnClose_) {
    // The last message leaves at the speed it was written for before the
    // port's own settings come back (unless the device stopped taking it).
    if (!cut) calls_.flushFileBuffers(handle_);
    EnterCriticalSection(toGiveBackLock());
    toGiveBack = {};
    LeaveCriticalSection(toGiveBackLock());
    SetConsoleCtrlHandler(giveBackOnControl, FALSE);
    calls_.setCommState(handle_, &savedState_);
    calls_.setCommTimeouts(handle_, &savedTimeouts_);
    restoreOnClose_ = false;
  }
  calls_.closeHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace ggx
