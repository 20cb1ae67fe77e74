#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <pthread.h>

#include "platform/asio/readiness_wait.h"

namespace ggx {

namespace {

constexpr int kEventsAtOnce = 16;

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The terminal it ran in has closed: end as cleanly as after Ctrl-C.
  sigaddset(&signals, SIGHUP);
  return signals;
}

/// Milliseconds to `until`, rounded up so that the wait never ends early.
int millisecondsTo(std::chrono::steady_clock::time_point until) {
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 1000));
}

}  // namespace

ReadinessWait::ReadinessWait() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  const sigset_t signals = stopSignals();
  // Blocked, the signals wait in the signalfd for the loop to read them, in
  // this thread and in those started after it.
  pthread_sigmask(SIG_BLOCK, &signals, &maskBefore_);
  signals_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  add(signals_, &signals_);
}

ReadinessWait::~ReadinessWait() {
  if (signals_ >= 0) close(signals_);
  if (epoll_ >= 0) close(epoll_);
  pthread_sigmask(SIG_SETMASK, &maskBefore_, nullptr);
}

void ReadinessWait::add(int descriptor, void* tag) {
  if (descriptor < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = tag;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event);
}

bool ReadinessWait::wait(std::chrono::steady_clock::time_point until,
                         const std::function<void(void*)>& ready) {
  std::array<epoll_event, kEventsAtOnce> events{};
  const int count = epoll_wait(epoll_, events.data(), kEventsAtOnce, millisecondsTo(until));
  bool stop = false;
  for (int i = 0; i < count; ++i) {
    void* tag = events[static_cast<std::size_t>(i)].data.ptr;
    if (tag != &signals_) {
      ready(tag);
      continue;
    }
    signalfd_siginfo info{};
    while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) stop = true;
  }
  return stop;
}

}  // namespace ggx
