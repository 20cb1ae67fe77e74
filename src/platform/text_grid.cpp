#include "platform/text_grid.h"

#include <algorithm>

namespace ggx {

void TextGrid::clear() {
  cells_.fill(' ');
  row_ = 0;
  column_ = 0;
}

std::string_view TextGrid::row(int r) const {
  return {cells_.data() + static_cast<std::size_t>(r) * kColumns, kColumns};
}

void TextGrid::lineFeed() {
  if (row_ + 1 < kRows) {
    ++row_;
    return;
  }
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), ' ');
}

void TextGrid::write(std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\r':
        column_ = 0;
        break;
      case '\n':
        lineFeed();
        break;
      case '\b':
        // After a full row the cursor waits past the edge: one step back
        // lands on the row's last character, so "\b \b" erases it.
        column_ = std::max(0, column_ - 1);
        break;
      case '\t':
        column_ = std::min(kColumns, (column_ / 8 + 1) * 8);
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') break;
        if (column_ == kColumns) {
          column_ = 0;
          lineFeed();
        }
        cells_[static_cast<std::size_t>(row_ * kColumns + column_)] = c;
        ++column_;
    }
  }
}

}  // namespace ggx
