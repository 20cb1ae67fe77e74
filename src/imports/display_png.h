// PNG pictures of the 96 x 32 display, for the companion tools: the board's
// snapshots and the sequence maker's frames. Built without libpng, both
// calls fail with a message saying so.
#pragma once

#include <optional>
#include <string>

#include "imports/picture_fit.h"
#include "link/display.h"

namespace ggx::tools {

/// True when the tools were built with PNG support.
bool pngSupported();

/// Writes the display as a PNG of (96 x scale) by (32 x scale) pixels, lit
/// pixels amber, dark ones near black. Returns an error text, empty on success.
std::string writeDisplayPng(const std::string& path, const DisplayFrame& frame, int scale);

/// A display read from a PNG. A picture of 96 x 32 pixels, or of a whole
/// multiple of it, is read at each block's centre (so the board's snapshots
/// read back) unless `fit` is given; any other picture, or any picture with
/// `fit`, is fitted to the display as fitPicture does. A pixel is lit when
/// its brightest channel, weighted by its opacity, reaches the threshold (1 to
/// 255; 128 is half). A picture beyond the size bound of picture_fit.h is
/// refused before anything is allocated. On failure gives nothing and sets
/// `error`.
std::optional<DisplayFrame> readDisplayPng(const std::string& path, std::string& error,
                                           int threshold = 128,
                                           std::optional<FitMode> fit = std::nullopt);

}  // namespace ggx::tools
