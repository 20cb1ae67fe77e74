// A pseudo-terminal pair standing in for a serial cable or a user's terminal.
// The slave end stays open for as long as the pair lives: otherwise, each time
// the program under test closed it, reads on the master would fail with EIO
// until someone opened the slave again. Both ends are raw from the start, so
// nothing on the way (CR added to LF, echo, line editing) changes a byte
// before the program sets its own line settings.
#pragma once

#include <string>

namespace ggx::kit {

class PseudoTerminal {
 public:
  /// Opens the pair; ok() says whether it worked, error() why not.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  /// What went wrong when the pair could not be made ("posix_openpt: ...").
  const std::string& error() const { return error_; }

  int master() const { return master_; }
  /// The descriptor of the slave the pair keeps open; its termios are the line's settings.
  int slave() const { return slave_; }
  /// The path a program opens as its device or terminal ("/dev/pts/N").
  const std::string& slavePath() const { return slavePath_; }

  /// Closes the master, as when the far end of a cable goes away: writes to
  /// the slave fail with EIO from then on.
  void closeMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string error_;
};

}  // namespace ggx::kit
