// Puts a terminal into the everyday line mode a shell leaves it in (line
// editing, echo, signals, CR LF on output), so a test can see what changed.
#pragma once

#include <termios.h>

#include <gtest/gtest.h>

namespace ggx::testing {

inline void cookTerminal(int fd) {
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  settings.c_iflag |= ICRNL | IXON;
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  settings.c_cc[VINTR] = 0x03;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
}

/// The parts of the settings a console may touch.
inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace ggx::testing
