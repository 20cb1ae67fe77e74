// The serial port on Windows: a COM device opened with CreateFileA, its queues,
// time-outs and line settings set through the Comm API (57600 8N1, binary, no
// flow control, DTR and RTS control off, then DTR raised), written with
// synchronous WriteFile calls (for ggx-live's writes that never wait, a writer
// thread of its own makes them, one message buffer at a time). The line settings and time-outs the port had
// are saved first and given back when it is closed, and on Ctrl-C, Ctrl-Break
// or a closed console. The calls go through CommCalls so that tests can play
// refusals and short writes.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"

namespace ggx {

/// The Win32 calls the port makes, in the order of an open; each behaves like
/// the call it is named after. lastError is GetLastError. Defaults to the real calls.
struct CommCalls {
  std::function<HANDLE(const char* name)> createFile;  ///< read/write, shared, OPEN_EXISTING
  std::function<BOOL(HANDLE, COMMPROP*)> getCommProperties;
  std::function<BOOL(HANDLE, DWORD inQueue, DWORD outQueue)> setupComm;
  std::function<BOOL(HANDLE, COMMTIMEOUTS*)> getCommTimeouts;
  std::function<BOOL(HANDLE, COMMTIMEOUTS*)> setCommTimeouts;
  std::function<BOOL(HANDLE, DCB*)> getCommState;
  std::function<BOOL(HANDLE, DCB*)> setCommState;
  std::function<BOOL(HANDLE, DWORD function)> escapeCommFunction;
  std::function<BOOL(HANDLE, const void* data, DWORD size, DWORD* written)> writeFile;
  std::function<BOOL(HANDLE)> flushFileBuffers;  ///< waits until every byte has left
  std::function<BOOL(HANDLE)> closeHandle;
  std::function<DWORD()> lastError;
  std::function<BOOL(HANDLE, COMSTAT*)> clearCommError;  ///< ClearCommError, its status only
  std::function<BOOL(HANDLE, DWORD flags)> purgeComm;
};

/// The real Win32 calls.
CommCalls realCommCalls();

/// The device name of a port target: "COM1" to "COM9" as they are, "\\.\COM10"
/// and up through the device namespace (the plain names stop at COM9). Empty
/// for a device path, which names nothing on Windows.
std::string deviceNameFor(const PortTarget& target);

/// The driver queue sizes to ask for: what the driver has now, else its
/// maximum, else 16384 bytes; each queue on its own.
struct QueueSizes {
  DWORD input = 0;
  DWORD output = 0;
};
QueueSizes queueSizesFor(const COMMPROP& properties);

/// The line settings of every open, applied over what the port had: 57600 8N1,
/// binary, no parity check, no CTS, DSR, XON/XOFF or RTS flow control, NULs
/// kept, no abort on error, DTR control off. The error character and
/// XOFF-continue settings stay as they were.
void applyLineSettings(DCB& state);

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(CommCalls calls = realCommCalls());
  ~Win32SerialPort() override;
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  bool open(const PortTarget& target) override;
  PortFailure lastFailure() const override { return failure_; }
  std::string lastWriteError() const override { return writeError_; }
  bool probe(const PortTarget& target) override;
  void write(std::span<const std::uint8_t> bytes) override;
  std::size_t writeSome(std::span<const std::uint8_t> bytes) override;
  bool hungUp() override;
  void discardOutput() override;
  void drain() override;
  void close() override;
  bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  long queuedOutputBytes() override;

 private:
  /// Opens the device; false, with the reason recorded, when it does not open.
  bool openDevice(const PortTarget& target);
  /// Sets queues, time-outs and line settings and raises DTR; false when a step is refused.
  bool configure();
  /// Records the failure of the step just refused (GetLastError) and closes the device.
  bool abandon();
  /// Writes every byte with as many WriteFile calls as it takes; why it
  /// stopped short, or "".
  std::string writeAll(std::span<const std::uint8_t> bytes) const;
  /// The writer thread's loop: writes each buffer handed over, whole.
  void writeHandedOver();
  /// Ends the writer thread, cutting short a write the device does not take;
  /// true when one had to be cut.
  bool stopWriter();

  CommCalls calls_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string name_;  ///< The device as the user knows it ("COM12").
  bool restoreOnClose_ = false;
  COMMTIMEOUTS savedTimeouts_{};
  DCB savedState_{};
  PortFailure failure_;
  std::string writeError_;

  // What writeSome hands the writer thread, under writerLock_.
  std::thread writer_;
  std::mutex writerLock_;
  std::condition_variable writerWake_;
  std::vector<std::uint8_t> handedOver_;  ///< being written; empty while the writer is free
  std::string writerError_;               ///< why its last write failed, until told
  bool writerStop_ = false;
};

}  // namespace ggx
