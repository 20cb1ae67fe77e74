// The one open serial port to the board: opening it, and the command and
// FileId messages. Sending steps write their messages to the port in one
// write each. Write results are never checked: a lost board goes unnoticed,
// as the one-way link has no way to tell.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_port.h"

namespace ggx {

/// One attempt to open and configure the port an open text names; on failure
/// nothing stays open.
bool tryOpenPort(SerialPort& port, std::string_view openText);

/// Whether the port an open text names opens and is free; changes nothing on
/// the device and leaves nothing open.
bool probePort(SerialPort& port, std::string_view openText);

/// Time from one start-up attempt to the next: short enough that an adapter
/// plugged in is found at once, long enough that waiting costs nothing.
inline constexpr double kRetryPauseSeconds = 0.25;

/// The start-up connection: announces the port, then tries to open it until
/// it opens, printing "#" after every failed attempt and pausing
/// kRetryPauseSeconds from one attempt to the next. Why it fails goes to
/// standard error, once, and again whenever the reason changes. Returns false
/// at once, with the reason on standard error, for a name that can never open.
bool connectPort(SerialPort& port, Console& console, Clock& clock, std::string_view portName);

/// Writes a command message: marker, command byte, CR LF.
void sendCommand(SerialPort& port, std::uint8_t command);

/// Writes the FileId message with up to two identifier characters, unescaped.
void sendFileId(SerialPort& port, std::string_view identifier);

}  // namespace ggx
