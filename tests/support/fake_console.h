// A console that captures text and serves scripted key presses, each at a
// time on the virtual clock. With no scripted key left the input has ended,
// so a key wait returns at once instead of hanging. The text printed can be
// held to a budget, and need not be kept.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

#include "platform/console.h"
#include "support/budget.h"
#include "support/fake_clock.h"

namespace ggx::testing {

class FakeConsole final : public Console {
 public:
  explicit FakeConsole(FakeClock& clock) : clock_(clock) {}

  void write(std::string_view output) override {
    spend(output.size());
    if (keepText) text += output;
  }
  void clearScreen() override {
    ++clears;
    if (keepText) text += "<CLS>";
  }
  void flush() override { ++flushes; }
  void writeError(std::string_view output) override {
    spend(output.size());
    if (!keepText) return;
    errors += output;
    text += "<ERR>";
  }

  void collectKeys(std::deque<Key>& keys) override {
    while (!pending_.empty() && pending_.front().first <= clock_.seconds()) {
      keys.push_back(pending_.front().second);
      pending_.pop_front();
    }
  }

  bool awaitKeys() override {
    if (pending_.empty()) return false;
    clock_.advanceTo(pending_.front().first);
    return true;
  }

  bool inputIsTerminal() const override { return terminal; }

  bool openWindow() override {
    ++windowsOpened;
    return false;
  }

  /// A key press that arrives at the given clock time (keys must be added in time order).
  void keyAt(double time, Key key) { pending_.emplace_back(time, std::move(key)); }
  /// Key presses that are there from the start, one per character.
  void typeAhead(std::string_view keys) {
    for (char c : keys) keyAt(0, Key(1, c));
  }
  std::size_t keysLeft() const { return pending_.size(); }

  std::string text;  ///< Standard output; "<ERR>" marks where standard error was written.
  std::string errors;
  int clears = 0;
  int flushes = 0;
  int windowsOpened = 0;
  bool keepText = true;
  bool terminal = false;  ///< what inputIsTerminal() says
  /// Bytes of text (standard output and error) that may be printed.
  Budget outputBudget;

 private:
  void spend(std::size_t bytes) {
    printed_ += bytes;
    outputBudget.check(static_cast<double>(printed_));
  }

  FakeClock& clock_;
  std::size_t printed_ = 0;
  std::deque<std::pair<double, Key>> pending_;
};

}  // namespace ggx::testing
