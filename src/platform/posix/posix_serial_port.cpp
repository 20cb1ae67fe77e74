#include "platform/posix/posix_serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/posix/saved_terminals.h"
#include "platform/posix/serial_devices.h"
#include "platform/posix/terminal_owners.h"

namespace ggx {
namespace {

// Where serial programs leave lock files naming their process (the old UUCP
// convention, still kept by terminal programs such as minicom).
constexpr const char* kLockFileDirectory = "/var/lock/LCK..";

bool lockFileHeldReal(const std::string& path) {
  std::error_code error;
  const std::filesystem::path device = std::filesystem::canonical(path, error);
  if (error) return false;
  std::ifstream file(kLockFileDirectory + device.filename().string(), std::ios::binary);
  if (!file) return false;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  pid_t pid = 0;
  if (text.size() == sizeof(int) && (text[0] < ' ' || text[0] > '~')) {
    // The oldest form: the process number as a binary int.
    int binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    pid = binary;
  } else {
    pid = static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
  }
  if (pid <= 0 || pid == getpid()) return false;
  // A lock whose process is gone is stale and holds nothing.
  return kill(pid, 0) == 0 || errno == EPERM;
}

std::string deviceGroupReal(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_gid == 0) return {};
  if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return {};
  }
  return found->gr_name;
}

}  // namespace

SerialSystemCalls realSerialCalls() {
  SerialSystemCalls calls;
  calls.open = [](const char* path, int flags) { return ::open(path, flags); };
  calls.close = [](int fd) { return ::close(fd); };
  calls.lock = [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); };
  calls.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
  calls.getFlags = [](int fd) { return ::fcntl(fd, F_GETFL); };
  calls.setFlags = [](int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); };
  calls.getAttributes = [](int fd, termios* settings) { return ::tcgetattr(fd, settings); };
  calls.setAttributes = [](int fd, const termios* settings) {
    return ::tcsetattr(fd, TCSANOW, settings);
  };
  calls.restoreAttributes = [](int fd, const termios* settings) {
    return ::tcsetattr(fd, TCSADRAIN, settings);
  };
  calls.modemLines = [](int fd, unsigned long request, int* lines) {
    return ::ioctl(fd, request, lines);
  };
  calls.exclusiveUse = [](int fd, unsigned long request, int* value) {
#ifdef TIOCGEXCL
    if (request == TIOCGEXCL) return ::ioctl(fd, request, value);
#else
    // A system that cannot say whether a device is held exclusively: none is.
    if (request != TIOCEXCL && request != TIOCNXCL) {
      *value = 0;
      return 0;
    }
#endif
    return ::ioctl(fd, request);
  };
  calls.keepForExit = [](int fd, const termios* settings) { saveLineSettings(fd, *settings); };
  calls.forgetForExit = [](int fd) { forgetTerminalSettings(fd); };
  calls.lockFileHeld = lockFileHeldReal;
  calls.deviceGroup = deviceGroupReal;
  calls.deviceUse = [](int fd) {
    struct stat info {};
    DeviceUse use;
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return use;
    use.pseudoTerminal = isPseudoTerminalDevice(info.st_rdev);
    use.someonesTerminal = use.pseudoTerminal && isSomeonesControllingTerminal(info.st_rdev);
    return use;
  };
  calls.outputQueue = [](int fd, int* bytes) { return ::ioctl(fd, TIOCOUTQ, bytes); };
  calls.drain = [](int fd) { return ::tcdrain(fd); };
  calls.pollEvents = [](int fd, short* revents) {
    pollfd device{fd, 0, 0};
    const int ready = ::poll(&device, 1, 0);
    *revents = device.revents;
    return ready;
  };
  calls.discardOutput = [](int fd) { return ::tcflush(fd, TCOFLUSH); };
  return calls;
}

std::string devicePathFor(const PortTarget& target) {
  if (target.comNumber > 0) return "/dev/ttyS" + std::to_string(target.comNumber - 1);
  return target.devicePath;
}

namespace {

void makeRawSerial(termios& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B57600);
  cfsetospeed(&settings, B57600);
}

PortProblem problemOfOpen(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:  // a ttyS number with no UART behind it
      return PortProblem::noSuchDevice;
    case EACCES:
    case EPERM:
      return PortProblem::permissionDenied;
    case EBUSY:  // held for exclusive use
      return PortProblem::inUse;
    default:
      return PortProblem::other;
  }
}

#ifndef TIOCGEXCL
constexpr unsigned long TIOCGEXCL = 0;
#endif

}  // namespace

PosixSerialPort::PosixSerialPort(SerialSystemCalls calls) : calls_(std::move(calls)) {}

PosixSerialPort::~PosixSerialPort() {
  close();
}

bool PosixSerialPort::openFree(const std::string& path, bool askExclusive) {
  failure_ = {};
  path_ = path;
  if (path.empty()) {
    failure_ = {PortProblem::noSuchDevice, path, std::strerror(ENOENT), {}};
    return false;
  }
  // O_NONBLOCK only for the open itself: without it the open of a modem port
  // waits for carrier, which a board that never raises DCD would never give.
  fd_ = calls_.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    fd_ = -1;
    failure_ = {problemOfOpen(error), path, std::strerror(error), {}};
    if (failure_.problem == PortProblem::permissionDenied)
      failure_.group = calls_.deviceGroup(path);
    return false;
  }
  // Asked before anything else touches the device: a terminal in use keeps
  // its settings, its locks and its screen as they were.
  const DeviceUse use = calls_.deviceUse ? calls_.deviceUse(fd_) : DeviceUse{};
  pseudoTerminal_ = use.pseudoTerminal;
  if (use.someonesTerminal) return abandon(PortProblem::someonesTerminal, 0);
  // Two programs writing to one board would interleave their messages. The
  // holder's marks are checked before the settings are touched, so a port in
  // use keeps its own; a device that cannot be locked at all is used unlocked.
  if (calls_.lock(fd_) < 0 && errno == EWOULDBLOCK) return abandon(PortProblem::inUse, 0);
  if (calls_.lockFileHeld(path)) return abandon(PortProblem::inUse, 0);
  // The superuser's open goes through another program's exclusive use (any
  // other user's ends in EBUSY above); the device still says that it is held.
  int exclusive = 0;
  if (askExclusive && calls_.exclusiveUse(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    return abandon(PortProblem::inUse, 0);
  }
  return true;
}

bool PosixSerialPort::open(const PortTarget& target) {
  close();
  // The flag of exclusive use outlives a holder that was killed while another
  // program kept the device open; the lock, which dies with its holder, is
  // what keeps two programs apart here.
  if (!openFree(devicePathFor(target), false)) return false;
  const int flags = calls_.getFlags(fd_);
  if (flags < 0 || calls_.setFlags(fd_, flags & ~O_NONBLOCK) < 0) {
    return abandon(PortProblem::other, errno);
  }

  termios settings{};
  if (calls_.getAttributes(fd_, &settings) < 0) {
    const int error = errno;
    return abandon(
        error == ENOTTY || error == EINVAL ? PortProblem::notASerialPort : PortProblem::other,
        error);
  }
  saved_ = settings;
  restoreOnClose_ = true;
  // Also given back when the program ends without closing the port: at exit,
  // and on a signal that ends it.
  calls_.keepForExit(fd_, &saved_);
  makeRawSerial(settings);
  if (calls_.setAttributes(fd_, &settings) < 0) return abandon(PortProblem::other, errno);

  // The lines are set after tcsetattr because some drivers reset them while
  // applying new settings. A device without modem lines (a pseudo-terminal,
  // some USB adapters) answers ENOTTY or EINVAL: it has no DTR to raise, and
  // the port is as usable as it will ever be.
  const auto setLine = [this](unsigned long request, int line) {
    return calls_.modemLines(fd_, request, &line) == 0 || errno == ENOTTY || errno == EINVAL;
  };
  if (!setLine(TIOCMBIS, TIOCM_DTR) || !setLine(TIOCMBIC, TIOCM_RTS)) {
    return abandon(PortProblem::other, errno);
  }
  // Exclusive use beside the lock: a program that takes no locks cannot open
  // the port under us either. Where the driver offers none, the lock serves.
  int unused = 0;
  calls_.exclusiveUse(fd_, TIOCEXCL, &unused);
  return true;
}

bool PosixSerialPort::probe(const PortTarget& target) {
  close();
  if (!openFree(devicePathFor(target), true)) return false;
  // Reading the settings is all the test a terminal needs; nothing is changed.
  termios settings{};
  const bool isTerminal = calls_.getAttributes(fd_, &settings) == 0;
  if (!isTerminal) failure_ = {PortProblem::notASerialPort, path_, std::strerror(errno), {}};
  close();
  return isTerminal;
}

std::vector<SerialDeviceEntry> PosixSerialPort::pathDevices() const {
  return listUsbSerialDevices();
}

bool PosixSerialPort::abandon(PortProblem problem, int error) {
  failure_ = {problem, path_, error != 0 ? std::strerror(error) : std::string(), {}};
  close();
  return false;
}

bool PosixSerialPort::setNonBlocking(bool on) {
  if (nonBlocking_ == on) return true;
  const int flags = calls_.getFlags(fd_);
  if (flags < 0 || calls_.setFlags(fd_, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0) {
    return false;
  }
  nonBlocking_ = on;
  return true;
}

void PosixSerialPort::write(std::span<const std::uint8_t> bytes) {
  writeError_.clear();
  if (fd_ < 0) {
    writeError_ = "the port is not open";
    return;
  }
  if (!setNonBlocking(false)) {
    writeError_ = std::strerror(errno);
    return;
  }
  const std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = calls_.write(fd_, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A device that is gone (EIO once a USB adapter is pulled or a
      // pseudo-terminal's far side has closed) or refuses: the write ends,
      // and the caller may look at why.
      writeError_ = written < 0 ? std::strerror(errno) : "the device took no bytes";
      return;
    }
  }
}

std::size_t PosixSerialPort::writeSome(std::span<const std::uint8_t> bytes) {
  writeError_.clear();
  if (fd_ < 0) {
    writeError_ = "the port is not open";
    return 0;
  }
  if (!setNonBlocking(true)) {
    writeError_ = std::strerror(errno);
    return 0;
  }
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const ssize_t written = calls_.write(fd_, bytes.data() + taken, bytes.size() - taken);
    if (written > 0) {
      taken += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      break;  // the device's buffer is full: the rest waits for the caller's next try
    } else {
      writeError_ = std::strerror(errno);
      break;
    }
  }
  return taken;
}

bool PosixSerialPort::hungUp() {
  short revents = 0;
  if (fd_ < 0 || !calls_.pollEvents || calls_.pollEvents(fd_, &revents) < 0) return false;
  return (revents & POLLHUP) != 0;
}

void PosixSerialPort::discardOutput() {
  if (fd_ >= 0 && calls_.discardOutput) calls_.discardOutput(fd_);
}

void PosixSerialPort::drain() {
  if (fd_ < 0 || !calls_.drain) return;
  // A signal that ggx carries on after cuts the wait short; a device that is
  // gone ends it, unreported like a failed write.
  while (calls_.drain(fd_) < 0 && errno == EINTR) {
  }
}

long PosixSerialPort::queuedOutputBytes() {
  int bytes = 0;
  if (fd_ < 0 || !calls_.outputQueue || calls_.outputQueue(fd_, &bytes) < 0) return -1;
  return bytes;
}

void PosixSerialPort::close() {
  if (fd_ < 0) return;
  if (restoreOnClose_) {
    // The device goes back as it was found. TCSADRAIN: the last message
    // leaves at the speed it was written for before the old speed returns.
    int unused = 0;
    calls_.exclusiveUse(fd_, TIOCNXCL, &unused);
    calls_.restoreAttributes(fd_, &saved_);
    calls_.forgetForExit(fd_);
    restoreOnClose_ = false;
  }
  // Never retried: after EINTR the descriptor is already released on Linux,
  // and a retry could close one that another part of the program just got.
  calls_.close(fd_);
  fd_ = -1;
  nonBlocking_ = false;
}

}  // namespace ggx
