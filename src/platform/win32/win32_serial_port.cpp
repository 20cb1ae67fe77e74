#include "platform/win32/win32_serial_port.h"

#include <algorithm>

namespace ggx {
namespace {

// What a driver that tells nothing about its queues is given.
constexpr DWORD kDefaultQueueSize = 16384;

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
  calls.closeHandle = [](HANDLE h) { return ::CloseHandle(h); };
  calls.lastError = [] { return ::GetLastError(); };
  calls.clearCommError = [](HANDLE handle, COMSTAT* status) {
    DWORD errors = 0;
    return ::ClearCommError(handle, &errors, status);
  };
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

namespace {

/// The system's words for an error code, without the line end it ends with.
std::string systemMessage(DWORD error) {
  char text[256] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

bool Win32SerialPort::open(const PortTarget& target) {
  close();
  failure_.clear();
  const std::string name = deviceNameFor(target);
  if (name.empty()) {
    failure_ = "not a COM port name";
    return false;
  }
  handle_ = calls_.createFile(name.c_str());
  if (handle_ == INVALID_HANDLE_VALUE) {
    failure_ = systemMessage(calls_.lastError ? calls_.lastError() : 0);
    return false;
  }
  if (configure()) return true;
  failure_ = systemMessage(calls_.lastError ? calls_.lastError() : 0);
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
  if (!isOpen()) return;
  const std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, MAXDWORD));
    DWORD written = 0;
    // A write time-out that the port came with can cut a write short; what is
    // left goes in the next call. A refusal, or a call that took nothing (the
    // device is gone or stuck), ends the write unreported.
    if (!calls_.writeFile(handle_, next, chunk, &written) || written == 0) return;
    written = std::min(written, chunk);
    next += written;
    left -= written;
  }
}

long Win32SerialPort::queuedOutputBytes() {
  COMSTAT status{};
  if (!isOpen() || !calls_.clearCommError || !calls_.clearCommError(handle_, &status)) return -1;
  return static_cast<long>(status.cbOutQue);
}

void Win32SerialPort::close() {
  if (!isOpen()) return;
  calls_.closeHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace ggx
