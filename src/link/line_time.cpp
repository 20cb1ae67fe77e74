#include "link/line_time.h"

#include <algorithm>

namespace ggx {

void LineTime::wrote(std::size_t bytes, double now) {
  freeAt_ = std::max(freeAt_, now) + static_cast<double>(bytes) / kBytesPerSecond;
}

}  // namespace ggx
