// The preview window of "#DIS" on Windows: an 800 x 600 window showing the
// console text as a grid of 100 x 75 characters of 8 x 8 pixels, and the
// keyboard while it has the focus. Its loop runs the window's messages on the
// window's own thread (see platform/threaded_window.h).
#pragma once

#include <windows.h>

#include <memory>

#include "platform/threaded_window.h"

namespace ggx {

/// Opens the window and waits until it is up; nullptr when no window can be
/// made (no window system, as under a Wine without a display).
std::unique_ptr<ThreadedWindow> openPreviewWindow();

/// The window's handle, for a test to send it messages.
HWND previewWindowHandle(ThreadedWindow& window);

}  // namespace ggx
