// What the user is told on standard error when the port does not open: the
// reason in words they can act on, and what to do about it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"

namespace ggx {

/// Who speaks in these messages, and the settings file that named the port:
/// ggx and its pixbox.dat unless another program or file says otherwise.
struct MessageVoice {
  std::string_view program = "ggx";
  std::string_view settingsFile = "pixbox.dat";
};

/// Why an open of `portName` failed, and what to do; `stableNames` are the
/// by-id names to offer when the device is not there. Lines end with "\n";
/// when `retrying`, a last line says that ggx keeps trying.
std::string portFailureMessage(const PortFailure& failure, std::string_view portName,
                               const std::vector<std::string>& stableNames, bool retrying = true,
                               const MessageVoice& voice = {});

/// Why `portName` can never open; empty when it is a name that may open.
std::string refusedNameMessage(std::string_view portName, const MessageVoice& voice = {});

/// The same for the name in pixbox.dat at start-up, ending with the news that
/// ggx ends, as no retry can help.
std::string refusedAtStartMessage(std::string_view portName);

/// Every stable name of the devices in `devices`, in their order.
std::vector<std::string> stableNamesOf(const std::vector<SerialDeviceEntry>& devices);

}  // namespace ggx
