// Standard input from a pipe or a file, read by a thread of its own. Windows
// offers no wait and no non-blocking check that works on every such handle: a
// pipe's handle is always signalled, and PeekNamedPipe fails on the pipes Wine
// makes from Unix pipes. A blocking ReadFile works on all of them, so the
// thread only moves bytes into a queue; the console takes them out as keys
// whenever the program checks for input, and waits on the queue.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

namespace ggx {

class InputBytes {
 public:
  /// Starts reading a copy of `input` in the background. A handle that cannot
  /// be copied reads as an input that has ended.
  explicit InputBytes(HANDLE input);
  /// The reading thread is left to end by itself, at the end of the input or
  /// with the process: a blocking read cannot be called off everywhere.
  ~InputBytes();
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  /// Moves at most `limit` of the bytes that have arrived to the end of
  /// `bytes`, without waiting.
  void take(std::string& bytes, std::size_t limit);

  /// Blocks until a byte is there or the input has ended. False when the input
  /// has ended and every byte has been taken.
  bool await();

 private:
  struct Queue;
  /// The thread: reads `input` into `queue` until the input ends, then closes it.
  static void readAll(HANDLE input, std::shared_ptr<Queue> queue);

  std::shared_ptr<Queue> queue_;  ///< Shared with the thread, which may outlive this.
};

}  // namespace ggx
