// The display as a PNG picture: lit pixels amber, dark ones near black, each
// pixel a square of `scale` pixels with a dark seam between them at scale 4
// and above, as on the panels, and, where asked, a dark gap between the
// panels, so that their corner marks stay apart as on a real display. The
// board's snapshots and ggx-live's /picture.png look alike because they come
// from here. Built without libpng, both calls fail with a message saying so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/display.h"

namespace ggx {

/// True when the programs were built with PNG support.
bool pngSupported();

/// The gap between the panels of a picture at `scale` that has one: a
/// display pixel wide, none at scale 1, whose picture is 96 x 32 exactly.
int panelGap(int scale);

/// The display as PNG bytes, (96 x scale) by (32 x scale) pixels, each side
/// panelGap(scale) more with `gaps`; empty, with `error` set, on failure.
std::vector<std::uint8_t> encodeDisplayPng(const DisplayFrame& frame, int scale, std::string& error,
                                           bool gaps = false);

/// Writes the display as a PNG file. Returns an error text, empty on success.
std::string writeDisplayPng(const std::string& path, const DisplayFrame& frame, int scale,
                            bool gaps = false);

}  // namespace ggx
