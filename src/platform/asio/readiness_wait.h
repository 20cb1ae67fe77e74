// The one wait of ggx-live's network on Linux: its sockets, the stop signals
// (a signalfd, the signals blocked) and the interfaces' news, all in one
// level-triggered epoll set. Level-triggered, a descriptor is never re-armed
// after a wake-up (Asio's own wait costs an epoll_ctl each time), and one left
// unread past its turn is simply reported again.
#pragma once

#include <chrono>
#include <functional>

#include <signal.h>

namespace ggx {

class ReadinessWait {
 public:
  ReadinessWait();
  ~ReadinessWait();
  ReadinessWait(const ReadinessWait&) = delete;
  ReadinessWait& operator=(const ReadinessWait&) = delete;

  /// Waits on `descriptor` too; `tag` names it to the ready call.
  void add(int descriptor, void* tag);

  /// Waits until something is ready or `until` has come (now or in the past:
  /// only looks), calling `ready` with the tag of each descriptor ready.
  /// Returns true when a stop signal has arrived.
  bool wait(std::chrono::steady_clock::time_point until, const std::function<void(void*)>& ready);

 private:
  int epoll_ = -1;
  int signals_ = -1;
  sigset_t maskBefore_{};
};

}  // namespace ggx
