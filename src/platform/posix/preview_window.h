// The preview window of "#DIS" on a POSIX system. Built with SDL2 where the
// build finds it; without it there is no window and the console stays as it is.
#pragma once

#include <memory>

#include "platform/window_hand_over.h"

namespace ggx {

/// Opens an 800 x 600 window that shows console text as 100 x 75 characters
/// and gives the keys typed into it. nullptr when no window system is named
/// (neither DISPLAY nor WAYLAND_DISPLAY is set), when the window cannot be
/// opened, or in a build without window support.
std::unique_ptr<WindowConsole> openPreviewWindow();

}  // namespace ggx
