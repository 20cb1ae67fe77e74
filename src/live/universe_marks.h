// Which universes of the mapped range have arrived since the last frame: a
// flag each, so that noting a packet's universe allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ggx::live {

class UniverseMarks {
 public:
  /// The universes `first` to `last`, none marked; outside them nothing is ever marked.
  UniverseMarks(int first, int last)
      : first_(first), marks_(last >= first ? static_cast<std::size_t>(last - first) + 1 : 0) {}

  bool marked(int universe) const {
    const std::size_t at = index(universe);
    return at < marks_.size() && marks_[at] != 0;
  }
  /// Marks a universe of the range; one outside it is left alone.
  void mark(int universe) {
    const std::size_t at = index(universe);
    if (at >= marks_.size() || marks_[at] != 0) return;
    marks_[at] = 1;
    ++count_;
  }
  bool allMarked() const { return count_ == marks_.size(); }
  void clear() {
    if (count_ == 0) return;
    std::fill(marks_.begin(), marks_.end(), 0);
    count_ = 0;
  }

 private:
  std::size_t index(int universe) const {
    return universe < first_ ? marks_.size() : static_cast<std::size_t>(universe - first_);
  }

  int first_;
  std::vector<unsigned char> marks_;
  std::size_t count_ = 0;
};

}  // namespace ggx::live
