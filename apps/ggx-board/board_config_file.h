// The pixbox.dat the board writes for the driver. It never replaces a file
// it did not write unless forced, and then keeps that file as pixbox.dat.bak;
// when the board ends it removes its own file (unless someone has changed it
// since) and puts the kept one back, so the next ggx does not go looking for
// a pseudo-terminal that is gone, nor writes into whatever terminal gets its
// number next. A signal that ends the board does the same first.
#pragma once

#include <string>

#include "board_options.h"

namespace ggx::board {

/// What restore() does, for a handler of a signal that ends the board:
/// async-signal-safe, and a part file being written goes too.
void restoreBoardConfigOnSignal();

class BoardConfigFile {
 public:
  BoardConfigFile() = default;
  BoardConfigFile(const BoardConfigFile&) = delete;
  BoardConfigFile& operator=(const BoardConfigFile&) = delete;
  ~BoardConfigFile() { restore(); }

  /// Writes dir/pixbox.dat naming `slavePath` with the options' panel count
  /// and delays. The error text, "" when written.
  std::string write(const std::string& dir, const std::string& slavePath,
                    const BoardOptions& options);

  /// Removes the board's file and puts back the one it replaced.
  void restore();

 private:
  std::string writeWhole(const std::string& partial);

  std::string path_;
  std::string backup_;
  std::string text_;
  bool written_ = false;
};

}  // namespace ggx::board
