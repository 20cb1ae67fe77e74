// Opens the preview window the way "#DIS" does and shows from outside what
// the window gives: "OPEN" (or "NO WINDOW" and exit status 4), then each key
// press in hex, one per line, on standard error. For each Escape it writes
// "ESC" through the console: into the window while it is open, to standard
// output once the user has closed it. Ends at "q" or at the end of input.
#include <cstdio>
#include <deque>
#include <string>

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/preview_window.h"

int main() {
  ggx::PosixClock clock;
  ggx::PosixConsole console(clock, 0, 1, ggx::openPreviewWindow);
  if (!console.openWindow()) {
    std::fputs("NO WINDOW\n", stderr);
    return 4;
  }
  console.write("READY\r\n");
  std::fputs("OPEN\n", stderr);
  std::fflush(stderr);
  std::deque<ggx::Key> keys;
  while (true) {
    console.collectKeys(keys);
    for (; !keys.empty(); keys.pop_front()) {
      std::string hex;
      for (unsigned char c : keys.front()) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
      }
      std::fprintf(stderr, "%s\n", hex.c_str());
      std::fflush(stderr);
      if (keys.front() == "q") return 0;
      if (keys.front() == "\x1b") console.write("ESC\r\n");
    }
    console.flush();
    if (!console.awaitKeys()) return 0;
  }
}
