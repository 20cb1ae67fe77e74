// The serial port on a POSIX system: a tty device opened raw at 57600 8N1 with
// DTR up and RTS down, written with blocking writes that finish the job (or,
// for ggx-live, non-blocking writes of what the device takes), and given back
// with the settings it had when it is closed. A port that another
// program holds (its flock or lock file, or exclusive use) does not open, as
// on Windows, where a COM port has one user at a time; once open, ggx holds
// it the same ways. A pseudo-terminal that some program has as its terminal
// is never opened: its number may have been a virtual board's a moment ago.
// The system calls it makes go through SerialSystemCalls so
// that tests can play interrupted calls, short writes and refusals.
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

struct DeviceUse {
  bool pseudoTerminal = false;
  bool someonesTerminal = false;  ///< looked for only on a pseudo-terminal
};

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
  std::function<int(int fd, const termios* settings)> restoreAttributes;     ///< TCSADRAIN
  std::function<int(int fd, unsigned long request, int* lines)> modemLines;  ///< TIOCMBIS/TIOCMBIC
  /// TIOCEXCL or TIOCNXCL (value unused), or TIOCGEXCL (the state into *value).
  std::function<int(int fd, unsigned long request, int* value)> exclusiveUse;
  /// Records settings to give the device back, its exclusive use dropped,
  /// at exit or on a signal that ends the program (the saved-terminals
  /// registry), and drops the record.
  std::function<void(int fd, const termios* settings)> keepForExit;
  std::function<void(int fd)> forgetForExit;
  /// Whether a live program holds a lock file (/var/lock/LCK..name) for the device.
  std::function<bool(const std::string& path)> lockFileHeld;
  /// The group whose members may read and write the device, when it is not
  /// root's own; empty otherwise.
  std::function<std::string(const std::string& path)> deviceGroup;
  /// What the open device is: a pseudo-terminal or not, and whether some
  /// process has it as its controlling terminal.
  std::function<DeviceUse(int fd)> deviceUse;
  std::function<int(int fd, int* bytes)> outputQueue;  ///< TIOCOUTQ
  std::function<int(int fd)> drain;                    ///< tcdrain
  /// poll for no events with no wait: the events the device reports into *revents.
  std::function<int(int fd, short* revents)> pollEvents;
  std::function<int(int fd)> discardOutput;  ///< tcflush TCOFLUSH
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
  PortFailure lastFailure() const override { return failure_; }
  std::string lastWriteError() const override { return writeError_; }
  bool probe(const PortTarget& target) override;
  std::vector<SerialDeviceEntry> pathDevices() const override;
  void write(std::span<const std::uint8_t> bytes) override;
  std::size_t writeSome(std::span<const std::uint8_t> bytes) override;
  bool hungUp() override;
  void discardOutput() override;
  void drain() override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }
  bool isPseudoTerminal() const override { return fd_ >= 0 && pseudoTerminal_; }
  long queuedOutputBytes() override;

 private:
  /// Opens the device without waiting for carrier and checks that no other
  /// program holds it (by its lock, its lock file, and when `askExclusive`
  /// its exclusive use); false, with the reason recorded, when it cannot be had.
  bool openFree(const std::string& path, bool askExclusive);

  /// Records why the open failed (from errno unless `problem` is given),
  /// closes the device and reports the failed open.
  bool abandon(PortProblem problem, int error);

  /// Puts the open device into non-blocking (writeSome) or blocking (write)
  /// mode, once per change; false, with errno set, when it cannot.
  bool setNonBlocking(bool on);

  SerialSystemCalls calls_;
  int fd_ = -1;
  std::string path_;
  bool pseudoTerminal_ = false;
  bool restoreOnClose_ = false;  ///< saved_ holds settings to give back at close.
  bool nonBlocking_ = false;     ///< the device is in writeSome's mode
  termios saved_{};
  PortFailure failure_;
  std::string writeError_;
};

}  // namespace ggx
