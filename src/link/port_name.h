// Which device a port name or open text names. "COMn:" in any case names COM
// port n; a name whose text before the first colon begins with "/" is a device
// path ("/dev/ttyUSB0:"). Anything else, a name without its colon included,
// names nothing and never opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_port.h"

namespace ggx {

/// The connection options every open uses.
inline constexpr std::string_view kPortOptions = "57600,n,8,1,cs0,ds0,cd0,rs";

/// The open text of the start-up connection: port name, a blank, the options.
std::string openTextFor(std::string_view portName);

/// The device the text before the first colon names, if it names one.
std::optional<PortTarget> acceptPortName(std::string_view openText);

/// Why a port name can never open.
enum class NameFault {
  none,      ///< The name is accepted.
  empty,     ///< Nothing at all.
  noColon,   ///< A name that would be accepted with a colon after it.
  notAPort,  ///< Anything else: COM0:, LPT1:, a relative path.
};

/// Whether a port name (without the options) names a device, and if not, why.
NameFault portNameFault(std::string_view portName);

}  // namespace ggx
