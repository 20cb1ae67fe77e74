// A pseudo-terminal pair standing in for a serial cable or a user's terminal:
// the program under test opens the slave path; everything it writes is read
// from the master by a background thread, so a writer never blocks, and can
// be waited for. Keys can be typed into the master.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/pseudo_terminal.h"

namespace ggx::testing {

class PtyPair {
 public:
  /// Opens the pair, both sides raw, and starts reading the master.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  /// False when no pseudo-terminal could be had; nothing else works then.
  bool ok() const { return terminal_.ok(); }

  /// The path a program opens as its device or terminal ("/dev/pts/N").
  const std::string& slavePath() const { return terminal_.slavePath(); }

  /// A descriptor of the slave kept open by the pair: its termios are the
  /// terminal's settings, and while it is open the master never reads EIO.
  int slaveFd() const { return terminal_.slave(); }

  /// Every byte that has arrived at the master so far.
  std::vector<std::uint8_t> received() const;

  /// Waits until at least `count` bytes have arrived or `timeoutSeconds` pass;
  /// returns all bytes received so far.
  std::vector<std::uint8_t> waitForBytes(std::size_t count, double timeoutSeconds) const;

  /// Waits until the bytes received contain `text` or `timeoutSeconds` pass;
  /// true when they do.
  bool waitForText(const std::string& text, double timeoutSeconds) const;

  /// Waits until nothing has arrived for `quietSeconds`; returns all bytes received.
  std::vector<std::uint8_t> drain(double quietSeconds = 0.2) const;

  /// Forgets the bytes received so far.
  void clearReceived();

  /// Types bytes into the terminal (they reach whoever reads the slave).
  void type(const std::string& keys);

  /// Closes the master, as when the far end of a cable goes away: writes to
  /// the slave fail with EIO from then on.
  void closeMaster();

 private:
  void readLoop();

  kit::PseudoTerminal terminal_;
  int wakeRead_ = -1;  ///< Self-pipe that stops the reader.
  int wakeWrite_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::uint8_t> bytes_;
  double lastArrival_ = 0;
  std::thread reader_;
};

}  // namespace ggx::testing
