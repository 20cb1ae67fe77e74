// The part of the display the sequence maker draws for: the panels in use,
// from the top-left corner. One panel is 48 x 16, two side by side 96 x 16,
// three or four the whole 96 x 32 (a third panel sits under the first, so
// the drawing takes the whole display and panel 4's part stays dark).
#pragma once

#include <string>

#include "link/display.h"

namespace ggx::seq {

struct DrawingArea {
  int columns = kDisplayColumns;
  int rows = kDisplayRows;
  bool whole() const { return columns == kDisplayColumns && rows == kDisplayRows; }
  bool operator==(const DrawingArea&) const = default;
};

/// The area for a panel count; as the driver takes the count, 0 or less acts
/// as 1 and above 4 as 4.
DrawingArea drawingAreaFor(int panelCount);

/// "96x16".
std::string describeArea(const DrawingArea& area);

}  // namespace ggx::seq
