#include "platform/posix/terminal_owners.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>

namespace ggx {
namespace {

// Linux's majors for the slave sides of pseudo-terminals (UNIX98_PTY_SLAVE_MAJOR
// and the seven after it).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

// The start of a process's stat line, read relative to /proc; "" when it
// cannot be read (the process has ended meanwhile).
std::string_view readStatLine(int proc, const char* pid, std::array<char, 512>& buffer) {
  std::array<char, 40> path{};
  std::snprintf(path.data(), path.size(), "%s/stat", pid);
  const int fd = ::openat(proc, path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  return got > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(got))
                 : std::string_view();
}

}  // namespace

bool isPseudoTerminalDevice(dev_t device) {
#ifdef __linux__
  return major(device) >= kFirstPtySlaveMajor &&
         major(device) < kFirstPtySlaveMajor + kPtySlaveMajors;
#else
  (void)device;
  return false;
#endif
}

std::optional<std::uint64_t> controllingTerminalField(std::string_view statLine) {
  // "PID (NAME) STATE PPID PGRP SESSION TTY_NR ...": the name ends at the
  // last ")", since it may hold ") " itself.
  const std::size_t nameEnd = statLine.rfind(')');
  if (nameEnd == std::string_view::npos) return std::nullopt;
  std::string_view rest = statLine.substr(nameEnd + 1);
  for (int field = 0; field < 4; ++field) {  // past the state, ppid, pgrp and session
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = rest.find(' ', start);
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(start);
  // The field is printed as a signed int; the encoding uses its 32 bits.
  long long value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc{} || (end != rest.data() + rest.size() && *end != ' ' && *end != '\n')) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(value) & 0xffffffffU;
}

std::uint64_t ttyNumberOf(dev_t device) {
  // The kernel's new_encode_dev: the minor's low byte, the major, then the
  // minor's higher bits.
  const std::uint64_t deviceMajor = major(device);
  const std::uint64_t deviceMinor = minor(device);
  return (deviceMinor & 0xffU) | (deviceMajor << 8U) | ((deviceMinor & ~0xffULL) << 12U);
}

bool isSomeonesControllingTerminal(dev_t device) {
  const std::unique_ptr<DIR, DirectoryCloser> proc(opendir("/proc"));
  if (!proc) return false;
  const std::uint64_t wanted = ttyNumberOf(device);
  std::array<char, 512> buffer{};
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.size() > 20 ||
        name.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const std::optional<std::uint64_t> terminal =
        controllingTerminalField(readStatLine(dirfd(proc.get()), entry->d_name, buffer));
    if (terminal && *terminal == wanted) return true;
  }
  return false;
}

}  // namespace ggx
