// The serial device the PIXBOX board hangs on: opened with the fixed connection
// settings, written to, closed. Output only; nothing is ever read back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ggx {

/// What an accepted port name points at: a numbered COM port, or (where the
/// system names its serial devices by path) a device path such as /dev/ttyUSB0.
struct PortTarget {
  int comNumber = 0;       ///< 1 and up for "COMn:"; 0 when devicePath is used.
  std::string devicePath;  ///< Non-empty for a device named by its path.
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  /// One attempt to open the device and configure it: 57600 baud, 8N1, raw
  /// bytes in both directions, no flow control, carrier ignored, DTR raised,
  /// RTS off, blocking synchronous writes. Returns false, with nothing left
  /// open, when any step fails. Closes a device that was open before.
  virtual bool open(const PortTarget& target) = 0;

  /// Writes every byte in order, blocking until the device has taken them all
  /// or failed. Failures are not reported: the caller carries on.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;

  /// Closes the device if it is open.
  virtual void close() = 0;

  virtual bool isOpen() const = 0;

  /// Why the last open failed, in the system's words ("" when it cannot tell).
  virtual std::string openFailure() const { return {}; }

  /// Bytes written but not yet sent on the line, as the driver counts them;
  /// -1 when the driver cannot tell.
  virtual long queuedOutputBytes() { return -1; }
};

}  // namespace ggx
