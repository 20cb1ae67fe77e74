// The serial device the PIXBOX board hangs on: opened with the fixed connection
// settings, written to, closed. Output only; nothing is ever read back. ggx
// writes and waits; ggx-live writes what the device takes at once and never
// waits, so that a board that stops reading cannot hold up its loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ggx {

/// What an accepted port name points at: a numbered COM port, or (where the
/// system names its serial devices by path) a device path such as /dev/ttyUSB0.
struct PortTarget {
  int comNumber = 0;       ///< 1 and up for "COMn:"; 0 when devicePath is used.
  std::string devicePath;  ///< Non-empty for a device named by its path.
};

/// Why an open failed, in the terms a user acts on.
enum class PortProblem {
  none,
  noSuchDevice,      ///< The device is not there (not plugged in, or a wrong name).
  permissionDenied,  ///< The device is there, but this user may not use it.
  inUse,             ///< Another program holds the device.
  notASerialPort,    ///< The name opens something that is not a serial device.
  /// A pseudo-terminal that a running program has as its terminal (a
  /// terminal window, a login): written to, it would land on that program's screen.
  someonesTerminal,
  other,  ///< Anything else; systemText says what.
};

struct PortFailure {
  PortProblem problem = PortProblem::none;
  std::string device;      ///< The device as this system names it ("/dev/ttyS2", "COM12").
  std::string systemText;  ///< The system's own words for the failure.
  /// For permissionDenied: the group whose members may use the device, when
  /// joining it would help (empty otherwise).
  std::string group;
  bool operator==(const PortFailure&) const = default;
};

/// A serial device that the system shows, found without opening it.
struct SerialDeviceEntry {
  std::string path;                      ///< "/dev/ttyUSB0"
  std::vector<std::string> stableNames;  ///< Links that always name it ("/dev/serial/by-id/...").
  bool operator==(const SerialDeviceEntry&) const = default;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  /// One attempt to open the device and configure it: 57600 baud, 8N1, raw
  /// bytes in both directions, no flow control, carrier ignored, DTR raised,
  /// RTS off, blocking synchronous writes. The device's own settings are saved
  /// first and given back when it is closed. Returns false, with nothing left
  /// open and lastFailure() saying why, when any step fails, and without
  /// touching a pseudo-terminal that is some program's terminal. Closes a
  /// device that was open before.
  virtual bool open(const PortTarget& target) = 0;

  /// Whether the open device is a pseudo-terminal (a virtual board, say)
  /// rather than a serial line; false when nothing is open.
  virtual bool isPseudoTerminal() const { return false; }

  /// Why the last open or probe failed.
  virtual PortFailure lastFailure() const { return {}; }

  /// Whether the device opens and is free (no other program holds it), found
  /// by opening it and reading its settings, setting nothing, then closing it
  /// again. Closes a device that was open before.
  virtual bool probe(const PortTarget& target) {
    const bool opened = open(target);
    close();
    return opened;
  }

  /// The serial devices this system names by path (USB adapters) with their
  /// stable names, listed without opening any; none where ports are COMn.
  virtual std::vector<SerialDeviceEntry> pathDevices() const { return {}; }

  /// Writes every byte in order, blocking until the device has taken them all
  /// or failed. A failure does not stop the caller; lastWriteError() tells it.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;

  /// Writes as many of `bytes` as the device takes at once, in order, and
  /// never waits: returns how many it took (0 while the device takes none,
  /// as when its far end has stopped reading). A failure takes nothing more;
  /// lastWriteError() says why. A port that cannot write without waiting
  /// writes them all.
  virtual std::size_t writeSome(std::span<const std::uint8_t> bytes) {
    write(bytes);
    return lastWriteError().empty() ? bytes.size() : 0;
  }

  /// Why the last write stopped short (the system's words: the device gone,
  /// an I/O error), or "" when it wrote every byte. Callers that cannot act
  /// on a lost board never look.
  virtual std::string lastWriteError() const { return {}; }

  /// Blocks until the driver's output queue has drained: every byte written
  /// has gone on the line. Returns at once when nothing is open. A
  /// pseudo-terminal keeps no queue of its own: its bytes wait in the reader's
  /// side, which this cannot see, so there it returns at once.
  virtual void drain() {}

  /// Whether the device has hung up (a USB adapter pulled, a
  /// pseudo-terminal's far side closed), found by one quick look that writes
  /// nothing. False while it is there, where the system cannot tell, and
  /// with nothing open.
  virtual bool hungUp() { return false; }

  /// Drops what the driver still holds to send, at once: for a device that
  /// has stopped taking bytes, so that closing it does not wait for them.
  virtual void discardOutput() {}

  /// Closes the device if it is open.
  virtual void close() = 0;

  virtual bool isOpen() const = 0;

  /// Bytes written but not yet sent on the line, as the driver counts them;
  /// -1 when the driver cannot tell.
  virtual long queuedOutputBytes() { return -1; }
};

}  // namespace ggx
