// The serial port on a POSIX system: a tty device opened raw at 57600 8N1 with
// DTR up and RTS down, written with blocking writes that finish the job. A
// port that another program holds locked (as a running ggx does) does not
// open, as on Windows, where a COM port has one user at a time. The
// few system calls it makes go through SerialSystemCalls so that tests can
// play interrupted calls, short writes and refusals.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/serial_port.h"

namespace ggx {

/// The system calls the port makes; each behaves like the call it is named
/// after (returns -1 and sets errno on failure). Defaults to the real calls.
struct SerialSystemCalls {
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd)> close;
  std::function<int(int fd)> lock;  ///< flock LOCK_EX | LOCK_NB
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> getFlags;             ///< fcntl F_GETFL
  std::function<int(int fd, int flags)> setFlags;  ///< fcntl F_SETFL
  std::function<int(int fd, termios* settings)> getAttributes;
  std::function<int(int fd, const termios* settings)> setAttributes;         ///< TCSANOW
  std::function<int(int fd, unsigned long request, int* lines)> modemLines;  ///< TIOCMBIS/TIOCMBIC
  std::function<int(int fd, int* bytes)> outputQueue;                       ///< TIOCOUTQ
};

/// The real system calls.
SerialSystemCalls realSerialCalls();

/// The device a port target names: "COMn:" is /dev/ttyS(n-1); a path stands as it is.
std::string devicePathFor(const PortTarget& target);

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(SerialSystemCalls calls = realSerialCalls());
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  bool open(const PortTarget& target) override;
  void write(std::span<const std::uint8_t> bytes) override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }
  long queuedOutputBytes() override;
  std::string openFailure() const override { return failure_; }

 private:
  /// Closes the half-configured device and reports the failed open.
  bool abandon();

  SerialSystemCalls calls_;
  int fd_ = -1;
  std::string failure_;
};

}  // namespace ggx
