#include "platform/win32/input_bytes.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ggx {
namespace {

// Bytes nobody takes (the preview window has the keys meanwhile) stop the
// reading here, so a bottomless input cannot fill the memory.
constexpr std::size_t kQueueLimit = 64 * 1024;
constexpr DWORD kReadSize = 4096;

}  // namespace

struct InputBytes::Queue {
  std::mutex mutex;
  std::condition_variable changed;  ///< Bytes came, bytes were taken, or the input ended.
  std::string bytes;
  bool ended = false;
};

void InputBytes::readAll(HANDLE input, std::shared_ptr<Queue> queue) {
  std::array<char, kReadSize> buffer;
  while (true) {
    {
      std::unique_lock lock(queue->mutex);
      queue->changed.wait(lock, [&] { return queue->bytes.size() < kQueueLimit; });
    }
    DWORD got = 0;
    // A pipe whose writer has gone fails with ERROR_BROKEN_PIPE; a file at its
    // end reads nothing. Either way no key can come again.
    const bool ok = ReadFile(input, buffer.data(), kReadSize, &got, nullptr) != 0;
    if (!ok || got == 0) {
      // The handle goes before the end is told: whoever sees the end may at
      // once remove the file it read, which Windows refuses while it is open.
      CloseHandle(input);
      const std::lock_guard lock(queue->mutex);
      queue->ended = true;
      queue->changed.notify_all();
      return;
    }
    const std::lock_guard lock(queue->mutex);
    queue->bytes.append(buffer.data(), got);
    queue->changed.notify_all();
  }
}

InputBytes::InputBytes(HANDLE input) : queue_(std::make_shared<Queue>()) {
  // The thread reads through a handle of its own, so that it stays valid
  // however long the thread outlives the caller's.
  HANDLE own = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, input, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    queue_->ended = true;
    return;
  }
  std::thread(readAll, own, queue_).detach();
}

InputBytes::~InputBytes() = default;

void InputBytes::take(std::string& bytes, std::size_t limit) {
  const std::lock_guard lock(queue_->mutex);
  const std::size_t count = std::min(limit, queue_->bytes.size());
  if (count == 0) return;
  bytes.append(queue_->bytes, 0, count);
  queue_->bytes.erase(0, count);
  queue_->changed.notify_all();
}

bool InputBytes::await() {
  std::unique_lock lock(queue_->mutex);
  queue_->changed.wait(lock, [&] { return !queue_->bytes.empty() || queue_->ended; });
  return !queue_->bytes.empty();
}

}  // namespace ggx
