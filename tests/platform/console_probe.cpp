// Holds the console the way ggx does, says "READY", then, by its argument:
//   wait  waits for input to end (or a signal to end the program);
//   exit  leaves through std::exit, past every destructor;
//   abort ends through std::abort;
//   keys  prints each key press in hex, one per line, until "q" or the end of input.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "wait";
  ggx::PosixClock clock;
  ggx::PosixConsole console(clock);
  console.write("READY\r\n");
  console.flush();
  if (mode == "exit") std::exit(0);
  if (mode == "abort") std::abort();
  std::deque<ggx::Key> keys;
  while (true) {
    console.collectKeys(keys);
    for (; !keys.empty(); keys.pop_front()) {
      if (mode != "keys") continue;
      std::string hex;
      for (unsigned char c : keys.front()) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
      }
      console.write(hex + "\r\n");
      if (keys.front() == "q") return 0;
    }
    console.flush();
    if (!console.awaitKeys()) return 3;
  }
}
