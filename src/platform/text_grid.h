// The text screen of the preview window: 100 columns by 75 rows of characters
// with a cursor, written like a terminal (CR, LF, backspace, tab, wrapping at
// the right edge, scrolling at the bottom). Plain data; the window draws it.
#pragma once

#include <array>
#include <string_view>

namespace ggx {

class TextGrid {
 public:
  static constexpr int kColumns = 100;
  static constexpr int kRows = 75;

  TextGrid() { clear(); }

  /// Writes text at the cursor. CR returns to column 0, LF moves down a row
  /// (keeping the column), backspace moves left, tab to the next multiple of
  /// 8; other control characters are dropped. A character after the last
  /// column wraps to the next row first, so a full row followed by CR LF
  /// leaves no blank row. Moving below the last row scrolls everything up one.
  void write(std::string_view text);

  /// Blanks every cell and puts the cursor top left.
  void clear();

  /// The kColumns characters of row `r` (0 is the top one), blanks included.
  std::string_view row(int r) const;

  int cursorRow() const { return row_; }
  /// kColumns after a full row, until the next character wraps.
  int cursorColumn() const { return column_; }

 private:
  void lineFeed();

  std::array<char, kColumns * kRows> cells_{};
  int row_ = 0;
  int column_ = 0;
};

}  // namespace ggx
