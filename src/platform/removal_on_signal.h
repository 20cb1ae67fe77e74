// A file the program is making and must not leave behind when a signal ends
// it (Ctrl-C, SIGTERM, a closed terminal): the handler removes it, then ends
// the program the way the signal would have. On Windows, the console's
// Ctrl-C, Ctrl-Break and close take the place of the signals.
#pragma once

#include <string>

namespace ggx {

/// While it lives, SIGINT, SIGTERM and SIGHUP remove the file `name` before
/// ending the program. A signal the program was told to ignore (nohup) or
/// that has another handler is left as it is. One at a time: a second guard
/// made while one lives protects nothing. On Windows the file must be open
/// shared for removal (createFileBeside opens it so); its name goes at once
/// and the file as the program's last handle on it closes.
class RemovalOnSignal {
 public:
  explicit RemovalOnSignal(const std::string& name);
  ~RemovalOnSignal();
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

 private:
  bool armed_ = false;
};

}  // namespace ggx
