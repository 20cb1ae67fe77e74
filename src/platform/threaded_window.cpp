#include "platform/threaded_window.h"

#include <system_error>

namespace ggx {

bool WindowShared::takeText(TextGrid& shown) {
  std::lock_guard lock(mutex_);
  if (!changed_) return false;
  shown = grid_;
  changed_ = false;
  return true;
}

bool WindowShared::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void WindowShared::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  grid_.write(text);
  changed_ = true;
  if (looping_) loop_.wake();
}

void WindowShared::clear() {
  std::lock_guard lock(mutex_);
  grid_.clear();
  changed_ = true;
  if (looping_) loop_.wake();
}

TextGrid WindowShared::text() const {
  std::lock_guard lock(mutex_);
  return grid_;
}

void WindowShared::askToStop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  if (looping_) loop_.wake();
}

void WindowShared::loopStarted() {
  std::lock_guard lock(mutex_);
  looping_ = true;
}

void WindowShared::loopEnded() {
  std::lock_guard lock(mutex_);
  looping_ = false;
}

std::unique_ptr<ThreadedWindow> ThreadedWindow::open(std::unique_ptr<WindowLoop> loop) {
  std::unique_ptr<ThreadedWindow> window(new ThreadedWindow(std::move(loop)));
  std::promise<bool> opened;
  std::future<bool> isOpen = opened.get_future();
  try {
    // The promise moves to the thread, so nothing of this stack frame is
    // used once the answer is in.
    window->thread_ = std::thread(
        [&self = *window, promise = std::move(opened)]() mutable { self.run(promise); });
  } catch (const std::system_error&) {
    return nullptr;  // no thread, no window: the console goes on without one
  }
  if (isOpen.get()) return window;
  return nullptr;  // the destructor joins the thread, which has ended
}

ThreadedWindow::ThreadedWindow(std::unique_ptr<WindowLoop> loop)
    : loop_(std::move(loop)), shared_(*loop_) {}

ThreadedWindow::~ThreadedWindow() {
  shared_.askToStop();
  if (thread_.joinable()) thread_.join();
}

void ThreadedWindow::run(std::promise<bool>& opened) {
  if (!loop_->open()) {
    opened.set_value(false);
    return;
  }
  shared_.loopStarted();
  opened.set_value(true);
  loop_->run(shared_);
  shared_.loopEnded();
  // Whatever ended the loop, a wait for a key ends now. Unless the program
  // asked, the window went away on its own: as the user's close, an Escape.
  shared_.keys().close(!shared_.stopping());
  loop_->close();
}

void ThreadedWindow::write(std::string_view text) {
  if (!closed()) shared_.write(text);
}

void ThreadedWindow::clearScreen() {
  if (!closed()) shared_.clear();
}

void ThreadedWindow::collectKeys(std::deque<Key>& keys) {
  shared_.keys().collect(keys);
}

bool ThreadedWindow::awaitKeys() {
  return shared_.keys().await();
}

bool ThreadedWindow::closed() const {
  return shared_.keys().closed();
}

}  // namespace ggx
