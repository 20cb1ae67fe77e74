#include "platform/posix/serial_devices.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <system_error>

namespace ggx {
namespace {

constexpr std::array<std::string_view, 2> kFamilies = {"ttyUSB", "ttyACM"};

/// The family index and number of a kernel tty name such as "ttyACM3", or
/// nothing when it is of no listed family.
bool parseName(const std::string& name, std::size_t& family, long& number) {
  for (std::size_t i = 0; i < kFamilies.size(); ++i) {
    if (!name.starts_with(kFamilies[i])) continue;
    const std::string digits = name.substr(kFamilies[i].size());
    if (digits.empty() || digits.size() > 6) return false;
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      return false;
    }
    family = i;
    number = std::stol(digits);
    return true;
  }
  return false;
}

}  // namespace

std::vector<SerialDeviceEntry> listUsbSerialDevices(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code error;
  struct Found {
    std::size_t family;
    long number;
    SerialDeviceEntry entry;
  };
  std::vector<Found> found;
  for (const fs::directory_entry& tty : fs::directory_iterator(root / "sys/class/tty", error)) {
    const std::string name = tty.path().filename().string();
    std::size_t family = 0;
    long number = 0;
    if (!parseName(name, family, number)) continue;
    if (!fs::exists(root / "dev" / name, error)) continue;
    found.push_back({family, number, {"/dev/" + name, {}}});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.family != b.family ? a.family < b.family : a.number < b.number;
  });

  // by-id links are relative ("../../ttyUSB0"); what they resolve to, taken
  // lexically, says which device each names.
  std::vector<std::string> links;
  for (const fs::directory_entry& link : fs::directory_iterator(root / "dev/serial/by-id", error)) {
    links.push_back(link.path().filename().string());
  }
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    const fs::path target = fs::read_symlink(root / "dev/serial/by-id" / link, error);
    if (error) continue;
    const fs::path resolved = (fs::path("/dev/serial/by-id") / target).lexically_normal();
    for (Found& device : found) {
      if (resolved == device.entry.path) {
        device.entry.stableNames.push_back("/dev/serial/by-id/" + link);
      }
    }
  }

  std::vector<SerialDeviceEntry> devices;
  devices.reserve(found.size());
  for (Found& device : found) devices.push_back(std::move(device.entry));
  return devices;
}

}  // namespace ggx
