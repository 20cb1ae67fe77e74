// The preview window drawn with SDL2. Its loop, on the window's own thread,
// owns everything SDL: it starts SDL, makes the window, polls its events
// (keys into the key queue, closing) and redraws it when the text has
// changed. Nothing of SDL is called from any other thread, and nothing is
// ever sent to the window from outside.
#pragma once

#include <memory>

#include "platform/threaded_window.h"

namespace ggx {

inline constexpr int kSdlCellPixels = 8;
inline constexpr int kSdlWidth = TextGrid::kColumns * kSdlCellPixels;
inline constexpr int kSdlHeight = TextGrid::kRows * kSdlCellPixels;

/// Opens the window on `windowSystem` (SDL's name: "x11", "wayland") and
/// waits until it is up; nullptr when SDL cannot open it.
std::unique_ptr<ThreadedWindow> openSdlWindow(const char* windowSystem);

}  // namespace ggx
