#include "link/port_name.h"

#include <cctype>

namespace ggx {

std::string openTextFor(std::string_view portName) {
  std::string text(portName);
  text += ' ';
  text += kPortOptions;
  return text;
}

std::optional<PortTarget> acceptPortName(std::string_view openText) {
  const auto colon = openText.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = openText.substr(0, colon);

  if (!name.empty() && name.front() == '/') return PortTarget{0, std::string(name)};

  if (name.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    number = number * 10 + (name[i] - '0');
    if (number > 255) return std::nullopt;  // beyond any COM port a system can have
  }
  if (number < 1) return std::nullopt;
  return PortTarget{number, {}};
}

NameFault portNameFault(std::string_view portName) {
  if (portName.empty()) return NameFault::empty;
  if (acceptPortName(portName)) return NameFault::none;
  if (portName.find(':') == std::string_view::npos && acceptPortName(std::string(portName) + ":")) {
    return NameFault::noColon;
  }
  return NameFault::notAPort;
}

}  // namespace ggx
