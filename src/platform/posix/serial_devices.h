// The USB serial devices a Linux system shows, found without opening any:
// the ttyUSB and ttyACM devices the kernel lists in /sys/class/tty that have
// a node in /dev, each with the stable names in /dev/serial/by-id/ that
// point at it. Opening a USB device to see whether it is there would raise
// its DTR line, which resets many boards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace ggx {

/// The devices under `root` (the system's root, or a test's copy of one), in
/// family order and by number (ttyUSB2 before ttyUSB10). Paths are given as
/// the system names them ("/dev/ttyUSB0"), without `root`.
std::vector<SerialDeviceEntry> listUsbSerialDevices(const std::filesystem::path& root = "/");

}  // namespace ggx
