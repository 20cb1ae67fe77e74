#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/posix/monotonic_seconds.h"

namespace ggx::testing {

using kit::monotonicSeconds;
using kit::secondsUntil;

PtyPair::PtyPair() {
  if (!terminal_.ok()) return;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return;
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  reader_ = std::thread([this] { readLoop(); });
}

PtyPair::~PtyPair() {
  closeMaster();
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void PtyPair::readLoop() {
  while (true) {
    pollfd fds[2] = {{terminal_.master(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    std::uint8_t buffer[4096];
    const ssize_t got = ::read(terminal_.master(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // EIO while no slave is open: poll would report it at once again, so
      // look again a little later.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), buffer, buffer + got);
    lastArrival_ = monotonicSeconds();
    arrived_.notify_all();
  }
}

std::vector<std::uint8_t> PtyPair::received() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<std::uint8_t> PtyPair::waitForBytes(std::size_t count, double timeoutSeconds) const {
  const double deadline = monotonicSeconds() + timeoutSeconds;
  std::unique_lock lock(mutex_);
  while (bytes_.size() < count && monotonicSeconds() < deadline) {
    arrived_.wait_for(lock, secondsUntil(deadline));
  }
  return bytes_;
}

bool PtyPair::waitForText(const std::string& text, double timeoutSeconds) const {
  const double deadline = monotonicSeconds() + timeoutSeconds;
  std::unique_lock lock(mutex_);
  while (true) {
    if (std::search(bytes_.begin(), bytes_.end(), text.begin(), text.end()) != bytes_.end()) {
      return true;
    }
    if (monotonicSeconds() >= deadline) return false;
    arrived_.wait_for(lock, secondsUntil(deadline));
  }
}

std::vector<std::uint8_t> PtyPair::drain(double quietSeconds) const {
  // A writer that never stops is not waited for beyond this.
  const double deadline = monotonicSeconds() + 30;
  std::unique_lock lock(mutex_);
  double quietFrom = std::max(lastArrival_, monotonicSeconds());
  while (monotonicSeconds() < deadline && monotonicSeconds() < quietFrom + quietSeconds) {
    arrived_.wait_for(lock, secondsUntil(quietFrom + quietSeconds));
    quietFrom = std::max(quietFrom, lastArrival_);
  }
  return bytes_;
}

void PtyPair::clearReceived() {
  std::lock_guard lock(mutex_);
  bytes_.clear();
}

void PtyPair::type(const std::string& keys) {
  std::size_t done = 0;
  while (terminal_.master() >= 0 && done < keys.size()) {
    const ssize_t written = ::write(terminal_.master(), keys.data() + done, keys.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void PtyPair::closeMaster() {
  if (reader_.joinable()) {
    const char stop = 1;
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    reader_.join();
  }
  terminal_.closeMaster();
}

}  // namespace ggx::testing
