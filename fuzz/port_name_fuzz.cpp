// Port names: the rule that decides whether a name can ever open ("COMn:" in
// any case, n from 1 to 255, or a device path before the colon), the reason
// given for a name that cannot, and the open text built from a name. The
// input is the name as a settings file or the setup dialogue may hold it.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "link/port_name.h"
#include "link/port_reasons.h"

namespace {

using ggx::NameFault;
using ggx::PortTarget;
using ggx::fuzz::check;

bool sameTarget(const std::optional<PortTarget>& a, const std::optional<PortTarget>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->comNumber == b->comNumber && a->devicePath == b->devicePath);
}

std::string caseSwapped(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      c = static_cast<char>(std::isupper(byte) ? std::tolower(byte) : std::toupper(byte));
    }
  }
  return swapped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::optional<PortTarget> target = ggx::acceptPortName(name);
  const NameFault fault = ggx::portNameFault(name);

  check((fault == NameFault::none) == target.has_value(),
        "a name is accepted exactly when it has no fault");
  check((fault == NameFault::empty) == name.empty(), "only the empty name is empty");
  if (fault == NameFault::noColon) {
    check(name.find(':') == std::string_view::npos, "a name said to lack its colon has none");
    check(ggx::acceptPortName(std::string(name) + ":").has_value(),
          "a name said to lack its colon is accepted with one");
  }
  check(ggx::refusedNameMessage(name).empty() == (fault == NameFault::none),
        "a reason is given exactly for a name that can never open");

  // The options after the name change nothing: the open text names the same device.
  check(sameTarget(ggx::acceptPortName(ggx::openTextFor(name)), target),
        "the open text of a name names what the name does");
  // "COM" is read in any case; a path is taken as it is, whatever its case.
  const std::optional<PortTarget> swapped = ggx::acceptPortName(caseSwapped(name));
  check(swapped.has_value() == target.has_value(), "acceptance does not depend on letter case");

  if (target) {
    const std::string_view beforeColon = name.substr(0, name.find(':'));
    if (target->devicePath.empty()) {
      check(target->comNumber >= 1 && target->comNumber <= 255, "a COM port is numbered 1 to 255");
      const std::string canonical = "COM" + std::to_string(target->comNumber) + ":";
      check(sameTarget(ggx::acceptPortName(canonical), target), "COMn: names port n");
    } else {
      check(target->comNumber == 0, "a device path is no COM port");
      check(target->devicePath == beforeColon, "the device path is the text before the colon");
      check(target->devicePath.front() == '/', "a device path begins with a slash");
    }
  }
  return 0;
}
