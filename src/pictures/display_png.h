// The display as a PNG picture: lit pixels amber, dark ones near black, each
// pixel a square of `scale` pixels with a dark seam between them at scale 4
// and above, as on the panels. The board's snapshots, the sequence maker's
// frames and ggx-live's /picture.png all look alike because they come from
// here. Built without libpng, both calls fail with a message saying so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/display.h"

namespace ggx {

/// True when the programs were built with PNG support.
bool pngSupported();

/// The display as PNG bytes, (96 x scale) by (32 x scale) pixels; empty,
/// with `error` set, on failure.
std::vector<std::uint8_t> encodeDisplayPng(const DisplayFrame& frame, int scale,
                                           std::string& error);

/// Writes the display as a PNG file. Returns an error text, empty on success.
std::string writeDisplayPng(const std::string& path, const DisplayFrame& frame, int scale);

}  // namespace ggx
