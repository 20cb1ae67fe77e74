#include "live_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace ggx::board {
namespace {

// The columns of the terminal on standard output; 0 when unknown.
int terminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

LiveView::LiveView(bool active) : active_(active) {
  if (active_) std::fputs("\x1b[?25l\x1b[?7l", stdout);  // hide cursor, no line wrap
}

void LiveView::draw(const BoardState& board, const std::vector<std::string>& status) {
  if (!active_) return;
  const int columns = terminalColumns();
  const bool compact = columns > 0 && columns < ggx::board::kDisplayViewColumns;
  std::string out;
  if (drawn_ > 0) out += "\x1b[" + std::to_string(drawn_) + "F";
  if (compact && !warned_) {
    // Said once, above the view, where it stays.
    out += "ggx-board: " + std::to_string(columns) + " columns; the full view needs " +
           std::to_string(ggx::board::kDisplayViewColumns) + ", so it is drawn at half width\n";
    warned_ = true;
  }
  const std::vector<std::string> picture =
      compact ? ggx::board::renderCompactDisplay(board) : ggx::board::renderDisplay(board);
  for (const std::string& line : picture) out += "\x1b[33m" + line + "\x1b[0m\x1b[K\n";
  drawn_ = static_cast<int>(picture.size());
  // Lines are not wrapped by the terminal (the redraw counts them), so long
  // status lines are folded here, after a comma where there is one.
  for (std::string line : status) {
    while (columns > 10 && line.size() > static_cast<std::size_t>(columns)) {
      std::size_t cut = line.rfind(", ", static_cast<std::size_t>(columns) - 1);
      cut = cut == std::string::npos || cut == 0 ? static_cast<std::size_t>(columns) : cut + 1;
      out += line.substr(0, cut) + "\x1b[K\n";
      line = "  " + line.substr(cut + (line[cut] == ' ' ? 1 : 0));
      ++drawn_;
    }
    out += line + "\x1b[K\n";
    ++drawn_;
  }
  out += "\x1b[J";  // a status that took more lines before leaves none behind
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void LiveView::finish() {
  if (!active_) return;
  std::fputs("\x1b[0m\x1b[?7h\x1b[?25h", stdout);
  std::fflush(stdout);
  active_ = false;
}

}  // namespace ggx::board
