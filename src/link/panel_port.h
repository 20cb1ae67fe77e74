// The one open serial port to the board and the writes every sending step
// uses. Write results are never checked: a lost board goes unnoticed, as the
// one-way link has no way to tell.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "link/protocol.h"
#include "platform/console.h"
#include "platform/serial_port.h"

namespace ggx {

/// One attempt to open and configure the port an open text names; on failure
/// nothing stays open.
bool tryOpenPort(SerialPort& port, std::string_view openText);

/// The start-up connection: announces the port, prints "#" after every failed
/// attempt and tries again at once, without pause or limit, until it opens.
void connectPort(SerialPort& port, Console& console, std::string_view portName);

/// Writes all bytes in one write; errors are ignored.
void writePort(SerialPort& port, std::span<const std::uint8_t> bytes);

void closePort(SerialPort& port);

/// Writes a command message: marker, command byte, CR LF.
void sendCommand(SerialPort& port, std::uint8_t command);

/// Writes the FileId message with up to two identifier characters, unescaped.
void sendFileId(SerialPort& port, std::string_view identifier);

/// Writes the messages of one step in one raw write, adding nothing.
void writeMessages(SerialPort& port, const MessageBuffer& buffer);

}  // namespace ggx
