#include "web/host_names.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ggx::web {

namespace {

std::string lowered(std::string_view text) {
  std::string low(text);
  std::transform(low.begin(), low.end(), low.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return low;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
}

// Four dotted numbers of 0 to 255: no name can be made to resolve to something else.
bool ipv4Literal(std::string_view name) {
  int parts = 0;
  while (parts < 4) {
    const std::size_t dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    if (!allDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return parts == 4 && name.find('.') == std::string_view::npos;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool hostAllowed(std::string_view host, std::string_view machineName) {
  if (host.empty()) return true;
  if (host.front() == '[') {
    // An IPv6 literal, "[::1]" or "[::1]:8080".
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close < 3) return false;
    const std::string_view rest = host.substr(close + 1);
    const std::string_view inside = host.substr(1, close - 1);
    return (rest.empty() || (rest.front() == ':' && allDigits(rest.substr(1)))) &&
           std::all_of(inside.begin(), inside.end(), [](unsigned char c) {
             return std::isxdigit(c) != 0 || c == ':' || c == '.';
           });
  }
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos && !allDigits(host.substr(colon + 1))) return false;
  std::string name = lowered(host.substr(0, colon));
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return false;
  if (ipv4Literal(name)) return true;
  if (name == "localhost" || endsWith(name, ".localhost")) return true;
  const std::string machine = lowered(machineName);
  return !machine.empty() && (name == machine || name == machine + ".local");
}

}  // namespace ggx::web
