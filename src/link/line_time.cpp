#include "link/line_time.h"

#include <algorithm>

namespace ggx {

void LineTime::wrote(std::size_t bytes, double now) {
  freeAt_ = std::max(freeAt_, now) + static_cast<double>(bytes) / bytesPerSecond_;
}

double LineTime::bytesLeft(double now) const {
  return std::max(0.0, (freeAt_ - now) * bytesPerSecond_);
}

}  // namespace ggx
