// A file the program is making and must not leave behind when a signal ends
// it (Ctrl-C, Ctrl-\, SIGTERM, a closed terminal, a CPU-time limit, a fault):
// the handler removes it, then ends the program the way the signal would have.
// On Windows, the console's Ctrl-C, Ctrl-Break and close take the place of
// the signals.
#pragma once

#include <string>

namespace ggx {

/// While it lives, every signal that would end the program and can be
/// caught removes the file `name` before ending it (the handlers of
/// platform/posix/ending_signals.h, the program's one clean-up). A signal
/// the program was told to ignore (nohup) or that has another handler is
/// left as it is. One at a time: a second guard made while one lives
/// protects nothing. On Windows the file must be open shared for removal
/// (createFileBeside opens it so): its name goes at once, the file as the
/// program's last handle on it closes, and the program ends with Windows's
/// Ctrl-C status.
class RemovalOnSignal {
 public:
  explicit RemovalOnSignal(const std::string& name);
  ~RemovalOnSignal();
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

 private:
  bool armed_ = false;
};

/// A file-size limit (ulimit -f) would end the program with SIGXFSZ, which
/// leaves no chance to remove the file or say why. Ignored, the write past
/// the limit fails (EFBIG) and is reported like any other failed write.
/// Windows has no such limit; there it does nothing.
void letOversizedWritesFail();

}  // namespace ggx
