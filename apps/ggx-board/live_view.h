// ggx-board's live view: the picture and status drawn in place on the
// terminal.
#pragma once

#include <string>
#include <vector>

#include "board/board_model.h"

namespace ggx::board {

/// The picture and status drawn in place on the terminal. It redraws by
/// moving the cursor back up over its own lines, so the final picture stays
/// on the screen when the board ends. On a terminal narrower than the full
/// view it says so once and draws the compact view instead.
class LiveView {
 public:
  explicit LiveView(bool active);
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;
  ~LiveView() { finish(); }

  bool active() const { return active_; }

  void draw(const BoardState& board, const std::vector<std::string>& status);

  /// Gives the terminal back its cursor and line wrap; draws no more.
  void finish();

 private:
  bool active_;
  bool warned_ = false;
  int drawn_ = 0;
};

}  // namespace ggx::board
