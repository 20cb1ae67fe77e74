// PNG pictures read as the 96 x 32 display, for the sequence maker (writing
// one is pictures/display_png.h). Built without libpng, reading fails with a
// message saying so.
#pragma once

#include <optional>
#include <string>

#include "imports/picture_fit.h"
#include "link/display.h"
#include "pictures/display_png.h"

namespace ggx::tools {

/// A display read from a PNG. A picture of the area's size (96 x 32 for the
/// whole display), or of a whole multiple of it, is read at each block's
/// centre unless `fit` is given, and so is a snapshot of the whole display
/// with its gap between the panels (so the board's snapshots read back); any
/// other picture, or any picture with `fit`, is fitted to the area as
/// fitPicture does. A pixel is lit when
/// its brightest channel, weighted by its opacity, reaches the threshold (1 to
/// 255; 128 is half). A picture beyond the size bound of picture_fit.h is
/// refused before anything is allocated. On failure gives nothing and sets
/// `error`.
std::optional<DisplayFrame> readDisplayPng(const std::string& path, std::string& error,
                                           int threshold = 128,
                                           std::optional<FitMode> fit = std::nullopt,
                                           const seq::DrawingArea& area = {});

}  // namespace ggx::tools
