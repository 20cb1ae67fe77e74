/*
 * Gives the columns and rows to draw on for a panel count, 2 becoming 96 by 16, and prints them.
 */
#include "imports/drawing_area.h"

#include <algorithm>

namespace ggx::seq {

DrawingArea drawingAreaFor(int panelCount) {
  const int count = std::clamp(panelCount, 1, kPanelCount);
  if (count >= 3) return {};
  return {count * kPanelColumns, kPanelRows};
}

std::string describeArea(const DrawingArea& area) {
  return std::to_string(area.columns) + "x" + std::to_string(area.rows);
}

}  // namespace ggx::seq
