#include "platform/posix/posix_serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ggx {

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
  calls.modemLines = [](int fd, unsigned long request, int* lines) {
    return ::ioctl(fd, request, lines);
  };
  calls.outputQueue = [](int fd, int* bytes) { return ::ioctl(fd, TIOCOUTQ, bytes); };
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

}  // namespace

PosixSerialPort::PosixSerialPort(SerialSystemCalls calls) : calls_(std::move(calls)) {}

PosixSerialPort::~PosixSerialPort() {
  close();
}

bool PosixSerialPort::open(const PortTarget& target) {
  close();
  failure_.clear();
  const std::string path = devicePathFor(target);
  if (path.empty()) {
    failure_ = "no such device name";
    return false;
  }

  // O_NONBLOCK only for the open itself: without it the open of a modem port
  // waits for carrier, which a board that never raises DCD would never give.
  fd_ = calls_.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    failure_ = std::strerror(errno);
    fd_ = -1;
    return false;
  }
  // Two drivers writing to one board would interleave their messages. The
  // lock is taken before the settings are touched, so a port in use keeps
  // its own; a device that cannot be locked at all is used unlocked.
  if (calls_.lock(fd_) < 0 && errno == EWOULDBLOCK) {
    const bool opened = abandon();
    failure_ = "in use by another program";
    return opened;
  }
  const int flags = calls_.getFlags(fd_);
  if (flags < 0 || calls_.setFlags(fd_, flags & ~O_NONBLOCK) < 0) return abandon();

  termios settings{};
  if (calls_.getAttributes(fd_, &settings) < 0) return abandon();
  makeRawSerial(settings);
  if (calls_.setAttributes(fd_, &settings) < 0) return abandon();

  // The lines are set after tcsetattr because some drivers reset them while
  // applying new settings. A device without modem lines (a pseudo-terminal,
  // some USB adapters) answers ENOTTY or EINVAL: it has no DTR to raise, and
  // the port is as usable as it will ever be.
  const auto setLine = [this](unsigned long request, int line) {
    return calls_.modemLines(fd_, request, &line) == 0 || errno == ENOTTY || errno == EINVAL;
  };
  if (!setLine(TIOCMBIS, TIOCM_DTR) || !setLine(TIOCMBIC, TIOCM_RTS)) return abandon();
  return true;
}

bool PosixSerialPort::abandon() {
  failure_ = std::strerror(errno);
  close();
  return false;
}

void PosixSerialPort::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return;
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
      // pseudo-terminal's far side has closed) or refuses: nobody is told,
      // the program carries on without the board.
      return;
    }
  }
}

long PosixSerialPort::queuedOutputBytes() {
  int bytes = 0;
  if (fd_ < 0 || !calls_.outputQueue || calls_.outputQueue(fd_, &bytes) < 0) return -1;
  return bytes;
}

void PosixSerialPort::close() {
  if (fd_ < 0) return;
  // Never retried: after EINTR the descriptor is already released on Linux,
  // and a retry could close one that another part of the program just got.
  calls_.close(fd_);
  fd_ = -1;
}

}  // namespace ggx
